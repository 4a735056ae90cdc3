#pragma once

#include "app/features/mesh/domain/mesh_call_state.h"

#include <QString>

#include <chrono>

namespace zorva {

class AppLocalizations;

namespace mesh_call_texts {

// `peerName` when it is not empty, else `meshDeviceFallback` with the first 8 digits of the key.
QString displayName(const QString& peerName, const PeerId& peer, const AppLocalizations& t);
// The status line: "inviting", the elapsed m:ss while active, the end's reason by its position in
// the mesh's order, nothing while idle or incoming.
QString statusText(const CallState& state, std::chrono::seconds elapsed, const AppLocalizations& t);

}  // namespace mesh_call_texts
}  // namespace zorva
