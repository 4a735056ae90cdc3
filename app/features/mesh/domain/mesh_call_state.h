#pragma once

#include "app/core/utils/instant.h"
#include "app/features/mesh/domain/peer_id.h"

#include <QObject>
#include <QString>

#include <variant>

namespace zorva {

// Why a mesh call ended, in the mesh's fixed order: views that show a reason map it by position.
enum class EndReason {
    userHangup,        // this user hung up
    remoteHangup,      // the peer hung up
    rejectedByCallee,  // the peer declined
    inviteTimeout,     // nobody answered
    error,             // the call failed locally
    noKeepalive,       // the peer fell silent
    transportLost,     // the link to the peer went away
};

// The states of one mesh voice call, as the mesh's voice service streams them.
struct MeshCallIdle {
    bool operator==(const MeshCallIdle&) const = default;
};
struct MeshCallIncoming {
    PeerId peer;
    QString callId;
    Instant at;
    bool operator==(const MeshCallIncoming&) const = default;
};
// Ringing out.
struct MeshCallInviting {
    PeerId peer;
    QString callId;
    Instant at;
    bool operator==(const MeshCallInviting&) const = default;
};
struct MeshCallActive {
    PeerId peer;
    QString callId;
    Instant activatedAt;
    bool operator==(const MeshCallActive&) const = default;
};
struct MeshCallEnded {
    QString callId;
    EndReason reason = EndReason::userHangup;
    bool operator==(const MeshCallEnded&) const = default;
};

using MeshCallState = std::variant<MeshCallIdle, MeshCallIncoming, MeshCallInviting, MeshCallActive, MeshCallEnded>;

// The stream of mesh call states: every listener hears each state once, in order, on the UI
// thread; no replay.
class MeshCallStates : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void push(const MeshCallState& state) { emit changed(state); }

signals:
    void changed(const zorva::MeshCallState& state);
};

}  // namespace zorva
