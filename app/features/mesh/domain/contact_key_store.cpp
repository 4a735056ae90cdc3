/*
 * Keeps which user each contact device belongs to: addContact writes both maps, while
 * isKnownDevice looks only in the device-to-user map.
 */
#include "app/features/mesh/domain/contact_key_store.h"

namespace zorva {

void ContactKeyStore::addContact(const PeerId& user, const QList<PeerId>& devices)
{
    auto& owned = devicesByUser_[user];
    for (const PeerId& device : devices) {
        owned.insert(device);
        userByDevice_.insert_or_assign(device, user);
    }
}

bool ContactKeyStore::isKnownDevice(const PeerId& device) const { return userByDevice_.contains(device); }

}  // namespace zorva
