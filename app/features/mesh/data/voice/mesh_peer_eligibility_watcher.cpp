/*
 * Resolves each discovered device to a contact user and files it under that user in
 * devicesByUser_, announcing the user when the set gets its first device. Nothing is ever removed
 * from a set, so a user is announced at most once. After close() devices are still recorded but no
 * signal goes out.
 */
#include "app/features/mesh/data/voice/mesh_peer_eligibility_watcher.h"

#include "app/features/mesh/data/hive_contact_key_store.h"

namespace zorva {

MeshPeerEligibilityWatcher::MeshPeerEligibilityWatcher(MeshTransport& transport, HiveContactKeyStore& contacts,
                                                       QObject* parent)
    : QObject(parent), transport_(transport), contacts_(contacts)
{
}

void MeshPeerEligibilityWatcher::start()
{
    // An unset connection tests false; a second start() would otherwise run the handler twice per
    // discovery.
    if (!discoveries_)
        discoveries_ =
            connect(&transport_, &MeshTransport::discovered, this, &MeshPeerEligibilityWatcher::onDiscovered);
    if (!losses_)
        losses_ = connect(&transport_, &MeshTransport::lost, this, &MeshPeerEligibilityWatcher::onLost);
}

void MeshPeerEligibilityWatcher::close() { closed_ = true; }

std::optional<QString> MeshPeerEligibilityWatcher::contactUserIdOf(const PeerId& device) const
{
    const std::optional<PeerId> userKey = contacts_.lookupUserByDevice(device);
    if (!userKey)
        return std::nullopt;
    const QString hex = userKey->toHex();
    // The store gives a user key, not an id, so the mappings are searched for the first entry with
    // the same key.
    for (const auto& [userId, key] : contacts_.allUserIdMappings()) {
        if (key.toHex() == hex)
            return userId;
    }
    return std::nullopt;
}

void MeshPeerEligibilityWatcher::onDiscovered(const PeerDiscovered& discovered)
{
    const std::optional<QString> userId = contactUserIdOf(discovered.peer);
    if (!userId)
        return;
    auto& devices = devicesByUser_[*userId];
    // Must be read before the insert, after which the set is never empty.
    const bool first = devices.empty();
    devices.insert(discovered.peer);
    if (first && !closed_)
        emit eligibility(MeshPeerEligibility{true, *userId});
}

void MeshPeerEligibilityWatcher::onLost(const PeerLost&)
{
    // Losing a device changes no record: nothing here decides when a contact stops being eligible.
}

}  // namespace zorva
