#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <map>

namespace zorva {

// Everything the groups holder hears, through one object: the composition root connects its
// signals to their sources (the realtime group events and the messenger's holder), so pointing the
// holder at another source changes that one place.
class GroupsFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // A group changed on the server: "group_updated", "group_member_added", "group_member_removed",
    // "group_role_changed", "group_created" or "group_deleted", with the server's payload.
    void groupEvent(const QString& type, const QJsonObject& payload);
    void groupCallStarted(const QString& conversationId, const QString& roomName);
    void groupCallEnded(const QString& conversationId);
    // A fresh conversation list named these calls as going on: conversation id -> room name.
    void activeCallsListed(const std::map<QString, QString>& rooms);
    // Another account's session starts: nothing of the previous one stays.
    void sessionReset();
};

}  // namespace zorva
