#pragma once

namespace zorva {

// Over which path the chat's messages travel right now, in this order; the header's transport
// badge shows it.
enum class TransportBadgeState { server, mesh, meshGroup, queued };

}  // namespace zorva
