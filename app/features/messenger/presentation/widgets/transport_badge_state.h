#pragma once

#include <QString>

namespace zorva {

// Over which path the chat's messages travel right now, as the header's transport badge shows it.
enum class TransportBadgeState { server, mesh, meshGroup, queued };

inline QString toString(TransportBadgeState state)
{
    switch (state) {
    case TransportBadgeState::server: return QStringLiteral("TransportBadgeState.server");
    case TransportBadgeState::mesh: return QStringLiteral("TransportBadgeState.mesh");
    case TransportBadgeState::meshGroup: return QStringLiteral("TransportBadgeState.meshGroup");
    case TransportBadgeState::queued: return QStringLiteral("TransportBadgeState.queued");
    }
    return {};
}

}  // namespace zorva
