/*
 * Turns server records into a display name, an avatar address and a saved-messages flag. A
 * conversation is looked up in the user's whole list, a user is fetched by id, and both paths read
 * their fields through textOf() and addressOf(), so a missing or blank field ends up the same way
 * in either.
 */
#include "app/features/assistant/data/assistant_recipients.h"

#include "app/core/api/api_exception.h"
#include "app/core/api/dio_client.h"
#include "app/core/utils/url_escape.h"
#include "app/features/messenger/domain/conversation_entity.h"

#include <QJsonArray>
#include <QJsonObject>

namespace zorva {

namespace {

// A missing member or one that is no string reads as empty, and "  Ann " as "Ann".
QString textOf(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString().trimmed() : QString();
}

// Turns empty text into none, so that callers test one thing for "no avatar".
std::optional<QString> addressOf(const QString& url)
{
    return url.isEmpty() ? std::nullopt : std::optional<QString>(url);
}

}  // namespace

// `id` is taken by value so that it lives in the coroutine's frame across the await.
QCoro::Task<std::optional<AssistantRecipient>> AssistantRecipients::conversation(QString id)
{
    QCoro::Task<QJsonArray> reading = dio_.get<QJsonArray>(QStringLiteral("/messenger/conversations"));
    const QJsonArray list = co_await std::move(reading);
    for (const QJsonValue& element : list) {
        const QJsonObject c = element.toObject();
        if (c.value(QStringLiteral("id")).toString() != id)
            continue;
        const QString type = textOf(c, "type");
        AssistantRecipient recipient;
        // A direct chat takes its name from the other person's fields; each other type, a missing
        // one included, uses the conversation's own.
        if (type == ConversationEntity::kDirect) {
            recipient.name = textOf(c, "otherUserName");
            recipient.avatarUrl = addressOf(textOf(c, "otherUserAvatar"));
        } else {
            recipient.name = textOf(c, "name");
            recipient.avatarUrl = addressOf(textOf(c, "avatarUrl"));
        }
        recipient.self = type == ConversationEntity::kSaved;
        co_return recipient;
    }
    co_return std::nullopt;
}

// Only a 404 means "no such user"; other failures are thrown on, so an outage is not taken for an
// unknown id.
QCoro::Task<std::optional<AssistantRecipient>> AssistantRecipients::user(QString id)
{
    // Escaping keeps an id with a slash in it within one path segment.
    const QString path = QStringLiteral("/profile/") + escapePathSegment(id);
    QJsonObject profile;
    try {
        QCoro::Task<QJsonObject> reading = dio_.get<QJsonObject>(path);
        profile = co_await std::move(reading);
    } catch (const ApiException& failure) {
        if (failure.statusCode() == 404)
            co_return std::nullopt;
        throw;
    }
    AssistantRecipient recipient;
    QStringList parts;
    // Blank parts are left out before joining: "Ann" and "" give "Ann" with no trailing space, and
    // two blanks fall back to "username".
    for (const char* key : {"firstName", "lastName"})
        if (const QString part = textOf(profile, key); !part.isEmpty())
            parts << part;
    recipient.name = parts.isEmpty() ? textOf(profile, "username") : parts.join(QLatin1Char(' '));
    recipient.avatarUrl = addressOf(textOf(profile, "avatarUrl"));
    co_return recipient;
}

}  // namespace zorva
