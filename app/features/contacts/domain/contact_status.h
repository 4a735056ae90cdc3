#pragma once

#include <QString>

#include <optional>

namespace zorva {

// Where a contacts row stands. The declaration order is the list's sort order: requests to the
// user first, then contacts, then the user's own unanswered requests.
enum class ContactStatus { Incoming, Accepted, Pending };

// The stored word: "incoming", "accepted", "pending".
QString contactStatusName(ContactStatus status);
// None for any other word.
std::optional<ContactStatus> contactStatusFromName(const QString& name);
// "ContactStatus.incoming", ...
QString contactStatusText(ContactStatus status);

}  // namespace zorva
