/*
 * Turns end reasons and call states into fixed text. The state text tests the variant's
 * alternatives in turn, formats the three that carry a peer through one lambda, and takes an ended
 * call's reason from the name function.
 */
#include "app/features/mesh/domain/mesh_call_state.h"

namespace zorva {

QString endReasonName(EndReason reason)
{
    // Without a default label, a compiler that warns about unhandled enumerators can report a new
    // reason; values outside the list fall through to "error".
    switch (reason) {
    case EndReason::userHangup: return QStringLiteral("userHangup");
    case EndReason::remoteHangup: return QStringLiteral("remoteHangup");
    case EndReason::rejectedByCallee: return QStringLiteral("rejectedByCallee");
    case EndReason::inviteTimeout: return QStringLiteral("inviteTimeout");
    case EndReason::connectionError: return QStringLiteral("connectionError");
    case EndReason::noKeepalive: return QStringLiteral("noKeepalive");
    case EndReason::transportLost: return QStringLiteral("transportLost");
    case EndReason::error: return QStringLiteral("error");
    }
    return QStringLiteral("error");
}

QString callStateText(const CallState& state)
{
    const auto peerCall = [](const char* kind, const PeerId& peer, std::int64_t callId, const Instant& at) {
        // The two strings fill %1 and %2 together; each later arg takes the lowest marker left, so
        // the order of calls matters.
        return QStringLiteral("%1(peer: %2, callId: %3, at: %4)")
            .arg(QLatin1String(kind), peer.toHex().left(12))
            .arg(callId)
            .arg(at.toIsoString());
    };
    if (std::holds_alternative<IdleState>(state))
        return QStringLiteral("IdleState");
    if (const auto* s = std::get_if<IncomingState>(&state))
        return peerCall("IncomingState", s->peer, s->callId, s->at);
    if (const auto* s = std::get_if<InvitingState>(&state))
        return peerCall("InvitingState", s->peer, s->callId, s->startedAt);
    if (const auto* s = std::get_if<ActiveState>(&state))
        return peerCall("ActiveState", s->peer, s->callId, s->startedAt);
    // Only EndedState is left here; another alternative without its own branch would make std::get
    // throw.
    const auto& ended = std::get<EndedState>(state);
    return QStringLiteral("EndedState(callId: %1, reason: EndReason.%2)")
        .arg(ended.callId)
        .arg(endReasonName(ended.reason));
}

}  // namespace zorva
