/*
 * Turns a contact status into its word and back, with the switch as the one place where the words
 * are written.
 */
#include "app/features/contacts/domain/contact_status.h"

namespace zorva {

QString contactStatusName(ContactStatus status)
{
    switch (status) {
    case ContactStatus::Incoming: return QStringLiteral("incoming");
    case ContactStatus::Accepted: return QStringLiteral("accepted");
    case ContactStatus::Pending: return QStringLiteral("pending");
    }
    // Reached only with a value outside the enum. Having no default label lets the compiler warn
    // about a status without a case.
    return {};
}

std::optional<ContactStatus> contactStatusFromName(const QString& name)
{
    // A new status must join this list too, or its word is written but never read back. The
    // comparison is case-sensitive: "accepted" is found, "Accepted" gives none.
    for (ContactStatus status : {ContactStatus::Incoming, ContactStatus::Accepted, ContactStatus::Pending})
        if (name == contactStatusName(status))
            return status;
    return std::nullopt;
}

QString contactStatusText(ContactStatus status) { return QStringLiteral("ContactStatus.") + contactStatusName(status); }

}  // namespace zorva
