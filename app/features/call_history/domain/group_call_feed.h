#pragma once

#include <QJsonObject>
#include <QObject>

namespace zorva {

// The realtime events of the group calls the user takes part in, each as the server's payload:
// the call module connects them to the calls' typed realtime events, so the group-call holder
// hears them through this one object.
class GroupCallFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void statusUpdated(const QJsonObject& payload);  // "group_call_status"
    void kicked(const QJsonObject& payload);         // "group_call_kicked"
    void muteRequested(const QJsonObject& payload);  // "group_call_mute_request"
    void hostChanged(const QJsonObject& payload);    // "group_call_host_changed"
    void ended(const QJsonObject& payload);          // "group_call_ended" naming a call
};

}  // namespace zorva
