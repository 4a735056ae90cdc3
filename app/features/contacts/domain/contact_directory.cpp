/*
 * Holds one yes or no per user id in a hash; the caller's `listed` counts only when the hash has
 * no entry, so a stored false outranks it.
 */
#include "app/features/contacts/domain/contact_directory.h"

namespace zorva {

ContactDirectory::Standing ContactDirectory::standing(const QString& userId) const
{
    const auto it = known_.constFind(userId);
    if (it == known_.cend())
        return Standing::Unknown;
    return *it ? Standing::Contact : Standing::NotContact;
}

bool ContactDirectory::isContact(const QString& userId, bool listed) const
{
    switch (standing(userId)) {
    case Standing::Contact: return true;
    case Standing::NotContact: return false;
    case Standing::Unknown: break;
    }
    return listed;
}

void ContactDirectory::setContact(const QString& userId, bool contact)
{
    if (userId.isEmpty())
        return;
    const auto it = known_.constFind(userId);
    // A repeated answer stops here and announces nothing, while a first false is stored and
    // announced.
    if (it != known_.cend() && *it == contact)
        return;
    known_.insert(userId, contact);
    emit changed(userId);
}

}  // namespace zorva
