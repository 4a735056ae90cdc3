#pragma once

#include "app/core/utils/instant.h"
#include "app/features/mesh/domain/peer_id.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <variant>

namespace zorva {

// Why a mesh call ended. Both the position and the name travel: the call screen words the end by
// position, the call history stores the name, so neither may change.
enum class EndReason {
    userHangup,        // this user declined or hung up
    remoteHangup,      // "call_end" from the peer
    rejectedByCallee,  // "call_reject" while ringing out
    inviteTimeout,     // nobody answered within the invite time
    connectionError,   // reserved by the wire order; nothing here ends a call with it
    noKeepalive,       // nothing from the peer for the watchdog's time
    transportLost,     // reserved by the wire order; nothing here ends a call with it
    error,             // the call could not be entered (codec or audio channels unavailable)
};

// "userHangup", "noKeepalive", ...
QString endReasonName(EndReason reason);

// The states of one mesh voice call, as the voice service streams them.
struct IdleState {
    bool operator==(const IdleState&) const = default;
};
// A peer invited this device; `at` is when the invitation arrived.
struct IncomingState {
    PeerId peer;
    std::int64_t callId = 0;
    Instant at;
    bool operator==(const IncomingState&) const = default;
};
// This device rings out.
struct InvitingState {
    PeerId peer;
    std::int64_t callId = 0;
    Instant startedAt;
    bool operator==(const InvitingState&) const = default;
};
// The call runs since `startedAt`.
struct ActiveState {
    PeerId peer;
    std::int64_t callId = 0;
    Instant startedAt;
    bool operator==(const ActiveState&) const = default;
};
struct EndedState {
    std::int64_t callId = 0;
    EndReason reason = EndReason::userHangup;
    bool operator==(const EndedState&) const = default;
};

using CallState = std::variant<IdleState, IncomingState, InvitingState, ActiveState, EndedState>;

// "IdleState", "EndedState(callId: 7, reason: EndReason.noKeepalive)", ...: for logs and errors.
QString callStateText(const CallState& state);

// The stream of mesh call states: every listener hears each state once, in order, on the UI
// thread; no replay.
class MeshCallStates : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void push(const CallState& state) { emit changed(state); }

signals:
    void changed(const zorva::CallState& state);
};

}  // namespace zorva
