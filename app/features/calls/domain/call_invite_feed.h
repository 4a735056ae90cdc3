#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

namespace zorva {

// Everything the call-invite holder hears, through one object: the composition root connects its
// signals to their sources (the realtime call events and the messenger's session), so pointing the
// holder at another source changes that one place.
class CallInviteFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Someone calls us: the invitation as the server sent it ("roomName", "conversationId",
    // "fromUserId", "fromUserName", "e2eeKey"...).
    void inviteReceived(const QJsonObject& invite);
    // A call was answered or ended, here or on another device.
    void callAnswered(const QString& roomName);
    void callEnded(const QString& roomName);
    // Another account's session starts: nothing of the previous one stays.
    void sessionReset();
};

}  // namespace zorva
