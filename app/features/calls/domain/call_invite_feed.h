#pragma once

#include "app/features/calls/domain/call_event_types.h"

#include <QObject>

namespace zorva {

// Everything the call-invite holder hears, through one object: the messenger's module connects its
// signals to their sources (the calls' typed realtime events and the messenger's session), so
// pointing the holder at another source changes that one place.
class CallInviteFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Someone calls us.
    void inviteReceived(const zorva::IncomingCall& invite);
    // A call was answered or ended, here or on another device.
    void callAnswered(const zorva::CallRoomEvent& call);
    void callEnded(const zorva::CallRoomEvent& call);
    // Another account's session starts: nothing of the previous one stays.
    void sessionReset();
};

}  // namespace zorva
