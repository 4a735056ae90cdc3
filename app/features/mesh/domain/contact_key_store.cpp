#include "app/features/mesh/domain/contact_key_store.h"

namespace zorva {

void ContactKeyStore::addContact(const PeerId& user, const std::vector<PeerId>& devices)
{
    QSet<PeerId>& owned = devicesByUser_[user];
    for (const PeerId& device : devices) {
        owned.insert(device);
        userByDevice_.insert(device, user);
    }
}

}  // namespace zorva
