#pragma once

#include "app/core/utils/instant.h"
#include "app/features/messenger/domain/conversation_entity.h"
#include "app/features/messenger/domain/user_search_entity.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace zorva {

class AppLocalizations;

class ContactDirectory;

// The small rules the contact-request and user-search screens share.
namespace contact_request_rules {

// A user may be asked again 3 hours after the last open request.
inline constexpr std::int64_t kCooldownSeconds = 10800;

// First and last name, those present and not empty, joined by one blank; else "@" + user name;
// else the e-mail address.
QString displayName(const UserSearchEntity& user);

// The request's "status"; a missing one counts as "PENDING".
QString statusOf(const QJsonObject& request);

// The first request of `sent` to `userId` that is still open.
std::optional<QJsonObject> openRequestTo(const QList<QJsonObject>& sent, const QString& userId);

// When an open request was sent: "createdAt", else "updatedAt", each read leniently.
std::optional<Instant> sentTimeOf(const QJsonObject& request);

// Whether a request to the user may be sent now, given the open request to them (if any).
bool sendAllowed(const std::optional<QJsonObject>& open, const Instant& now);
// When the next request may go: the sent time plus three hours; none without a sent time.
std::optional<Instant> nextAllowedAt(const QJsonObject& open);

// "Next request in 1 h 9 min", "Next request in 40 min" in the table's words; empty when nothing
// or less than a whole minute is left.
QString cooldownText(const std::optional<Instant>& nextAllowed, const Instant& now, const AppLocalizations& texts);

// Whether a found user is a contact, as the chat and the contacts list show it: the directory's
// word, else whether a direct conversation with them is listed. Nobody is one without a directory.
bool isContact(const ContactDirectory* contacts, const std::vector<ConversationEntity>& conversations,
               const QString& userId);

// The tab the requests screen opens on: 1 (incoming) for "tab=incoming", otherwise 0 (search).
int initialTab(const QString& tabQuery);

// What the searches send: the text with one leading "@" dropped. The requests screen trims first.
QString searchQueryOf(const QString& text);

// The label of a request row (sender or receiver side): the name when not empty, else "@" and the
// user name, else the empty text.
QString requestTitle(const QJsonObject& request, const QString& side);
// The avatar's label of a request row: the name, else the user name, else "?".
QString requestAvatarLabel(const QJsonObject& request, const QString& side);

}  // namespace contact_request_rules

}  // namespace zorva
