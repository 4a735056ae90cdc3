#pragma once

#include "app/features/mesh/domain/peer_id.h"

#include <QHash>
#include <QSet>

#include <vector>

namespace zorva {

// The devices known to belong to contacts, in memory only: a key sync fills it, the messaging
// service asks it about every frame's sender. UI thread only.
class ContactKeyStore {
public:
    // Adds each device to the user's set and points it at the user, replacing an earlier owner.
    void addContact(const PeerId& user, const std::vector<PeerId>& devices);
    bool isKnownDevice(const PeerId& device) const { return userByDevice_.contains(device); }

private:
    QHash<PeerId, QSet<PeerId>> devicesByUser_;
    QHash<PeerId, PeerId> userByDevice_;
};

}  // namespace zorva
