#include "app/features/calls/presentation/mesh_call/mesh_call_texts.h"

#include "app/core/utils/reader_numbers.h"
#include "app/l10n/app_localizations.h"

namespace zorva::mesh_call_texts {

QString displayName(const QString& peerName, const PeerId& peer, const AppLocalizations& t)
{
    return peerName.isEmpty() ? t.meshDeviceFallback(peer.toHex().left(8)) : peerName;
}

QString statusText(const CallState& state, std::chrono::seconds elapsed, const AppLocalizations& t)
{
    if (std::holds_alternative<InvitingState>(state))
        return t.meshCallStatusInviting();
    if (std::holds_alternative<ActiveState>(state)) {
        const auto total = elapsed.count();
        return readerDigits(QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0')),
                            t.localeName());
    }
    if (const auto* ended = std::get_if<EndedState>(&state)) {
        // By position: 1st to 4th have their own text, 6th and 7th mean the connection was lost,
        // the 5th and the 8th are errors.
        switch (int(ended->reason) + 1) {
        case 1: return t.meshCallEndedUserHangup();
        case 2: return t.meshCallEndedRemoteHangup();
        case 3: return t.meshCallEndedRejected();
        case 4: return t.meshCallEndedNoAnswer();
        case 6:
        case 7: return t.meshCallEndedConnectionLost();
        default: return t.meshCallEndedError();
        }
    }
    return {};
}

}  // namespace zorva::mesh_call_texts
