/*
 * Carries a found user from JSON into a value and back out as JSON, text or a hash. Reading and
 * both written forms name the same six fields, so a new field has to be added in each of them.
 */
#include "app/features/messenger/domain/user_search_entity.h"

#include "app/core/utils/json_reader.h"
#include "app/core/utils/value_text.h"

namespace zorva {

UserSearchEntity UserSearchEntity::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("UserSearchEntity"));
    UserSearchEntity u;
    // Only the id and the email are required; the other four may be absent and then stay empty
    // optionals.
    u.id = r.requiredString(QStringLiteral("id"));
    u.username = r.optionalString(QStringLiteral("username"));
    u.firstName = r.optionalString(QStringLiteral("firstName"));
    u.lastName = r.optionalString(QStringLiteral("lastName"));
    u.email = r.requiredString(QStringLiteral("email"));
    u.avatarUrl = r.optionalString(QStringLiteral("avatarUrl"));
    return u;
}

OrderedJson UserSearchEntity::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.set(QStringLiteral("id"), id)
        .set(QStringLiteral("username"), username)
        .set(QStringLiteral("firstName"), firstName)
        .set(QStringLiteral("lastName"), lastName)
        .set(QStringLiteral("email"), email)
        .set(QStringLiteral("avatarUrl"), avatarUrl);
    return o;
}

QString UserSearchEntity::toString() const
{
    return ValueText("UserSearchEntity")
        .field("id", id)
        .field("username", username)
        .field("firstName", firstName)
        .field("lastName", lastName)
        .field("email", email)
        .field("avatarUrl", avatarUrl)
        .text();
}

// The whole value goes into the hash, not just the id. QHash and QSet need equal values to hash
// alike under the same seed.
size_t qHash(const UserSearchEntity& value, size_t seed) { return hashOfWritten(value, seed); }

}  // namespace zorva
