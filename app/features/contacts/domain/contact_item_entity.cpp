/*
 * Moves a contact row between its struct and its stored JSON, and supplies the copying, hashing
 * and ordering around it. Writing and reading depend on one set of key names: toJson() sets them,
 * fromJson() requires or defaults them, and fromStoredText() puts a parse step in front. The hash
 * is taken from the stored text, so a change to the JSON changes the hash as well.
 */
#include "app/features/contacts/domain/contact_item_entity.h"

#include "app/core/utils/json_reader.h"

#include <QHash>
#include <QJsonDocument>
#include <QStringList>

namespace zorva {

namespace {

const QString kType = QStringLiteral("ContactItemEntity");

QString orNull(const std::optional<QString>& value) { return value ? *value : QStringLiteral("null"); }

}  // namespace

OrderedJson ContactItemEntity::toJson() const
{
    // These keys are the ones fromJson() looks up. Renamed on one side alone, a required key makes
    // reading throw, while an optional one silently comes back empty.
    OrderedJson json = OrderedJson::object();
    json.set("userId", userId)
        .set("name", name)
        .set("username", username)
        .set("avatarUrl", avatarUrl)
        .set("status", contactStatusName(status))
        .set("conversationId", conversationId)
        .set("requestId", requestId)
        .set("requestSentAt", requestSentAt)
        .set("localPending", localPending);
    return json;
}

ContactItemEntity ContactItemEntity::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, kType);
    ContactItemEntity item;
    item.userId = r.requiredString(QStringLiteral("userId"));
    item.name = r.requiredString(QStringLiteral("name"));
    item.username = r.optionalString(QStringLiteral("username"));
    item.avatarUrl = r.optionalString(QStringLiteral("avatarUrl"));
    const QString statusWord = r.requiredString(QStringLiteral("status"));
    const std::optional<ContactStatus> status = contactStatusFromName(statusWord);
    // `fail` has to throw here, because the dereference below is valid only when the word named a
    // status.
    if (!status)
        r.fail(QStringLiteral("status"), QStringLiteral("value outside the enumeration"));
    item.status = *status;
    item.conversationId = r.optionalString(QStringLiteral("conversationId"));
    item.requestId = r.optionalString(QStringLiteral("requestId"));
    item.requestSentAt = r.optionalInstant(QStringLiteral("requestSentAt"));
    item.localPending = r.boolean(QStringLiteral("localPending"), false);
    return item;
}

ContactItemEntity ContactItemEntity::fromStoredText(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodeError(kType + QStringLiteral(": stored text is not JSON"));
    // An array is valid JSON, so it passes the parse check; handing it on as an array value lets
    // fromJson() refuse it as no object.
    return fromJson(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
}

QString ContactItemEntity::toString() const
{
    const QStringList fields{
        QStringLiteral("userId: ") + userId,
        QStringLiteral("name: ") + name,
        QStringLiteral("username: ") + orNull(username),
        QStringLiteral("avatarUrl: ") + orNull(avatarUrl),
        QStringLiteral("status: ") + contactStatusText(status),
        QStringLiteral("conversationId: ") + orNull(conversationId),
        QStringLiteral("requestId: ") + orNull(requestId),
        QStringLiteral("requestSentAt: ") + (requestSentAt ? requestSentAt->toIsoString() : QStringLiteral("null")),
        QStringLiteral("localPending: ") + (localPending ? QStringLiteral("true") : QStringLiteral("false")),
    };
    return QStringLiteral("ContactItemEntity(") + fields.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// An empty member of the change means "keep", so an optional field such as `requestId` can be
// replaced here but not emptied. The user id is not part of a change: a copy stays the same user's
// row.
ContactItemEntity ContactItemEntity::copyWith(const Change& c) const
{
    ContactItemEntity copy = *this;
    if (c.name)
        copy.name = *c.name;
    if (c.username)
        copy.username = c.username;
    if (c.avatarUrl)
        copy.avatarUrl = c.avatarUrl;
    if (c.status)
        copy.status = *c.status;
    if (c.conversationId)
        copy.conversationId = c.conversationId;
    if (c.requestId)
        copy.requestId = c.requestId;
    if (c.requestSentAt)
        copy.requestSentAt = c.requestSentAt;
    if (c.localPending)
        copy.localPending = *c.localPending;
    return copy;
}

// The stored text holds all nine fields, so equal records hash alike.
size_t qHash(const ContactItemEntity& value, size_t seed) { return qHash(value.toStoredText(), seed); }

bool contactListLess(const ContactItemEntity& a, const ContactItemEntity& b)
{
    if (a.status != b.status)
        return static_cast<int>(a.status) < static_cast<int>(b.status);
    // Names are compared without regard to case: "Bob" of u2 and "bob" of u1 both become "bob", so
    // the user id decides and u1 comes first.
    const QString an = a.name.toLower();
    const QString bn = b.name.toLower();
    if (an != bn)
        return an < bn;  // QString compares UTF-16 code units
    return a.userId < b.userId;
}

}  // namespace zorva
