/*
 * Converts a group member between JSON and a value, and prints and hashes it. The two ids and the
 * role are required; the name parts, avatar and joining date may be absent. The reader and writer
 * share their keys, so they must be changed together.
 */
#include "app/features/messenger/domain/group_member_entity.h"

#include "app/core/utils/json_reader.h"
#include "app/core/utils/value_text.h"

namespace zorva {

GroupMemberEntity GroupMemberEntity::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("GroupMemberEntity"));
    GroupMemberEntity m;
    m.id = r.requiredString(QStringLiteral("id"));
    m.userId = r.requiredString(QStringLiteral("userId"));
    // Has no default, unlike a conversation's type: a member without a role is rejected, while an
    // unknown role text passes.
    m.role = r.requiredString(QStringLiteral("role"));
    m.firstName = r.optionalString(QStringLiteral("firstName"));
    m.lastName = r.optionalString(QStringLiteral("lastName"));
    m.username = r.optionalString(QStringLiteral("username"));
    m.avatarUrl = r.optionalString(QStringLiteral("avatarUrl"));
    m.joinedAt = r.optionalInstant(QStringLiteral("joinedAt"));
    return m;
}

// Unset fields are still written, so the object has the same eight keys for every member.
OrderedJson GroupMemberEntity::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.set(QStringLiteral("id"), id)
        .set(QStringLiteral("userId"), userId)
        .set(QStringLiteral("role"), role)
        .set(QStringLiteral("firstName"), firstName)
        .set(QStringLiteral("lastName"), lastName)
        .set(QStringLiteral("username"), username)
        .set(QStringLiteral("avatarUrl"), avatarUrl)
        .set(QStringLiteral("joinedAt"), joinedAt);
    return o;
}

QString GroupMemberEntity::toString() const
{
    return ValueText("GroupMemberEntity")
        .field("id", id)
        .field("userId", userId)
        .field("role", role)
        .field("firstName", firstName)
        .field("lastName", lastName)
        .field("username", username)
        .field("avatarUrl", avatarUrl)
        .field("joinedAt", joinedAt)
        .text();
}

// Members that compare equal must hash equally, so this has to follow any change to operator==.
size_t qHash(const GroupMemberEntity& value, size_t seed) { return hashOfWritten(value, seed); }

}  // namespace zorva
