/*
 * Stateless helpers that turn a found user or a request's JSON into labels and decide when that
 * user may be asked again. A result row goes from openRequestTo() to sendAllowed() and, if
 * refused, through nextAllowedAt() to cooldownText(). The time and the texts are passed in and
 * nothing is kept between calls, so one `now` should serve a whole row to keep its button and text
 * in step.
 */
#include "app/features/conversations/presentation/screens/contact_request_rules.h"

#include "app/features/contacts/domain/contact_directory.h"
#include "app/l10n/app_localizations.h"

#include <algorithm>

#include <QStringList>

namespace zorva::contact_request_rules {

namespace {

// A missing key or a value that is not a string gives no instant rather than an error, which lets
// sentTimeOf() try another key.
std::optional<Instant> lenient(const QJsonObject& map, const char* key)
{
    const QJsonValue value = map.value(QLatin1String(key));
    return value.isString() ? Instant::parse(value.toString()) : std::nullopt;
}

QString textOf(const QJsonObject& map, const QString& key) { return map.value(key).toString(); }

}  // namespace

QString displayName(const UserSearchEntity& user)
{
    QStringList parts;
    for (const auto& part : {user.firstName, user.lastName})
        if (part && !part->isEmpty())
            parts << *part;
    if (!parts.isEmpty())
        return parts.join(QLatin1Char(' '));
    if (user.username)
        return QLatin1Char('@') + *user.username;
    return user.email;
}

QString statusOf(const QJsonObject& request)
{
    // A status of another JSON type also reads as "PENDING", so openRequestTo() still counts that
    // request as open.
    const QJsonValue status = request.value(QLatin1String("status"));
    return status.isString() ? status.toString() : QStringLiteral("PENDING");
}

std::optional<QJsonObject> openRequestTo(const QList<QJsonObject>& sent, const QString& userId)
{
    for (const QJsonObject& request : sent)
        if (textOf(request, QStringLiteral("receiverId")) == userId && statusOf(request) == QLatin1String("PENDING"))
            return request;
    return std::nullopt;
}

std::optional<Instant> sentTimeOf(const QJsonObject& request)
{
    if (auto created = lenient(request, "createdAt"))
        return created;
    return lenient(request, "updatedAt");
}

std::optional<Instant> nextAllowedAt(const QJsonObject& open)
{
    const std::optional<Instant> sent = sentTimeOf(open);
    if (!sent)
        return std::nullopt;
    return sent->addSeconds(kCooldownSeconds);
}

bool sendAllowed(const std::optional<QJsonObject>& open, const Instant& now)
{
    if (!open)
        return true;
    // A request without a readable time cannot be timed, so it does not block a new one.
    const std::optional<Instant> sent = sentTimeOf(*open);
    if (!sent)
        return true;
    // Only whole hours count: 2 h 59 min 59 s is 10,799,000,000 µs and divides to 2, while exactly
    // 3 h gives 3. The 3 must match kCooldownSeconds, or the button and the shown time disagree.
    constexpr std::int64_t kHourUs = 3600LL * 1000 * 1000;
    return sent->microsecondsTo(now) / kHourUs >= 3;
}

QString cooldownText(const std::optional<Instant>& nextAllowed, const Instant& now, const AppLocalizations& texts)
{
    if (!nextAllowed)
        return {};
    // With 69 min 30 s left, 4,170,000,000 µs is cut to 69 minutes and split into 1 h 9 min; a
    // time already past is negative and gives the empty text.
    const std::int64_t remainingUs = now.microsecondsTo(*nextAllowed);
    const std::int64_t minutes = remainingUs / (60LL * 1000 * 1000);
    if (minutes <= 0)
        return {};
    const std::int64_t hours = minutes / 60;
    const std::int64_t rest = minutes % 60;
    if (hours == 0)
        return texts.contactRequestNextInMinutes(rest);
    return texts.contactRequestNextInHours(hours, rest);
}

bool isContact(const ContactDirectory* contacts, const std::vector<ConversationEntity>& conversations,
               const QString& userId)
{
    if (!contacts)
        return false;
    // Only a direct conversation is passed on as a hint; the directory still decides.
    const bool listed = std::any_of(conversations.begin(), conversations.end(), [&](const ConversationEntity& c) {
        return c.type == ConversationEntity::kDirect && c.otherUserId == userId;
    });
    return contacts->isContact(userId, listed);
}

int initialTab(const QString& tabQuery) { return tabQuery == QLatin1String("incoming") ? 1 : 0; }

// Only the first character is looked at: "@@ann" becomes "@ann".
QString searchQueryOf(const QString& text) { return text.startsWith(QLatin1Char('@')) ? text.mid(1) : text; }

QString requestTitle(const QJsonObject& request, const QString& side)
{
    // `side` is the key's prefix: "sender" reads "senderName", then "senderUsername".
    const QString name = textOf(request, side + QStringLiteral("Name"));
    if (!name.isEmpty())
        return name;
    const QJsonValue username = request.value(side + QStringLiteral("Username"));
    return username.isString() ? QLatin1Char('@') + username.toString() : QString();
}

QString requestAvatarLabel(const QJsonObject& request, const QString& side)
{
    const QString name = textOf(request, side + QStringLiteral("Name"));
    if (!name.isEmpty())
        return name;
    const QJsonValue username = request.value(side + QStringLiteral("Username"));
    if (username.isString() && !username.toString().isEmpty())
        return username.toString();
    return QStringLiteral("?");
}

}  // namespace zorva::contact_request_rules
