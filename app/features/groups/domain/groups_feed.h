#pragma once

#include "app/features/calls/domain/call_event_types.h"
#include "app/features/messenger/domain/messenger_event_types.h"

#include <QObject>
#include <QString>

#include <map>

namespace zorva {

// Everything the groups holder hears, through one object: the messenger's module connects its
// signals to their sources (the typed realtime events of groups and group calls, and the
// messenger's holder), so pointing the holder at another source changes that one place.
class GroupsFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // A group changed on the server (updated, a member added or removed, a role changed, created
    // or deleted).
    void groupChanged(const zorva::GroupChange& change);
    // A group's call room opened or closed.
    void groupCallStarted(const zorva::GroupCallRoomStarted& started);
    void groupCallEnded(const zorva::GroupCallRoomEnded& ended);
    // A fresh conversation list named these calls as going on: conversation id -> room name.
    void activeCallsListed(const std::map<QString, QString>& rooms);
    // Another account's session starts: nothing of the previous one stays.
    void sessionReset();
};

}  // namespace zorva
