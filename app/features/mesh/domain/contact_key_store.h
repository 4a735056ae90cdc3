#pragma once

#include "app/features/mesh/domain/peer_id.h"

#include <QList>

#include <unordered_map>
#include <unordered_set>

namespace zorva {

// The known-device table: which contact devices this device may talk to over the mesh, and the
// user each belongs to. In memory only; a key sync fills it, and it starts empty every run. A frame
// or a send naming a device that is not in it goes nowhere. UI thread only.
class ContactKeyStore {
public:
    // Adds each device to the user's set and points it at the user, replacing an earlier owner.
    void addContact(const PeerId& user, const QList<PeerId>& devices);
    bool isKnownDevice(const PeerId& device) const;

private:
    std::unordered_map<PeerId, std::unordered_set<PeerId>> devicesByUser_;
    std::unordered_map<PeerId, PeerId> userByDevice_;
};

}  // namespace zorva
