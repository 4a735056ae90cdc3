#pragma once

#include "app/core/media_room/room.h"
#include "app/core/voice/call_microphone_port.h"

#include <QMetaObject>

#include <memory>

namespace zorva {

// Lends the microphone of the call a screen shows to the app's other captures (voice notes,
// dictation, the assistants) through the port, while the call's room is live: what they record then
// comes after the call's echo canceller, noise suppressor and gain control. A new room (a rejoin)
// is lent in place of the old; the end of the call, or of this object, takes it back. The room's own
// microphone starting or stopping within the call (opened after the room went live, lost, reopened
// by a rejoin) is passed on, so the captures move with it.
class CallMicrophoneLender final {
public:
    explicit CallMicrophoneLender(CallMicrophonePort& port) : port_(port) {}
    ~CallMicrophoneLender() { follow(nullptr); }
    CallMicrophoneLender(const CallMicrophoneLender&) = delete;
    CallMicrophoneLender& operator=(const CallMicrophoneLender&) = delete;

    // The room that is live now; null when there is none (connecting, ended, left).
    void follow(const std::shared_ptr<Room>& room);

private:
    CallMicrophonePort& port_;
    std::weak_ptr<Room> lent_;
    bool lending_ = false;
    bool microphoneRunning_ = false;
    QMetaObject::Connection watching_;
};

}  // namespace zorva
