/*
 * Decodes a captured notification from the native listener's map and writes it out again as debug
 * text, as JSON and as the ordered JSON given to the assistant. Decoding is strict about kinds but
 * lenient about absence: a missing or null field takes a default, while a value of the wrong kind
 * throws JsonDecodeError, so a half-read record never reaches the caller. The two JSON forms
 * differ in their time zone and in how they show a missing conversation title.
 */
#include "app/features/notifications/models/captured_notification.h"

#include "app/core/utils/json_reader.h"

#include <QHashFunctions>

#include <cmath>

namespace zorva {

namespace {

// The widest time the records accept: 100 000 000 days either side of the epoch.
constexpr double kMaxEpochMs = 8.64e15;

// A missing or null value gives an empty text. Other kinds are not converted: the number 5 under
// "title" throws instead of becoming "5".
QString textAt(const QVariantMap& map, const char* key)
{
    const QVariant v = map.value(QLatin1String(key));
    if (!v.isValid() || v.isNull())
        return QString();
    if (v.typeId() != QMetaType::QString)
        throw JsonDecodeError(QStringLiteral("CapturedNotification: \"%1\" is not a text").arg(QLatin1String(key)));
    return v.toString();
}

QDateTime postedAtOf(const QVariantMap& map)
{
    const QVariant v = map.value(QStringLiteral("postTimeMs"));
    double ms = 0;
    if (v.isValid() && !v.isNull()) {
        // Numbers may arrive as integers or as a double; a fraction is cut towards zero, so 1999.7
        // becomes 1999. A number sent as text throws.
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double: ms = std::trunc(v.toDouble()); break;
        default: throw JsonDecodeError(QStringLiteral("CapturedNotification: \"postTimeMs\" is not a number"));
        }
    }
    // Checked before the cast, since converting a NaN or a too large double to qint64 is
    // undefined. The limit itself passes, and up to it a double holds whole milliseconds exactly.
    if (!std::isfinite(ms) || std::fabs(ms) > kMaxEpochMs)
        throw JsonDecodeError(QStringLiteral("CapturedNotification: \"postTimeMs\" is out of range"));
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::LocalTime);
}

QString isoLocal(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }

}  // namespace

CapturedNotification CapturedNotification::fromMap(const QVariantMap& map)
{
    CapturedNotification n;
    n.packageName = textAt(map, "packageName");
    n.key = textAt(map, "key");
    n.postedAt = postedAtOf(map);
    n.title = textAt(map, "title");
    n.body = textAt(map, "body");
    // Tested here because textAt() would turn a missing title into an empty text, and the optional
    // has to keep the two apart.
    const QVariant conversation = map.value(QStringLiteral("conversationTitle"));
    if (conversation.isValid() && !conversation.isNull())
        n.conversationTitle = textAt(map, "conversationTitle");
    const QVariant reply = map.value(QStringLiteral("canReply"));
    if (reply.isValid() && !reply.isNull()) {
        if (reply.typeId() != QMetaType::Bool)
            throw JsonDecodeError(QStringLiteral("CapturedNotification: \"canReply\" is not a bool"));
        n.canReply = reply.toBool();
    }
    return n;
}

QString CapturedNotification::toString() const
{
    return QStringLiteral("CapturedNotification(packageName: ") + packageName + QStringLiteral(", key: ") + key
        + QStringLiteral(", postedAt: ") + postedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
        + QStringLiteral(", title: ") + title + QStringLiteral(", body: ") + body
        + QStringLiteral(", conversationTitle: ") + conversationTitle.value_or(QStringLiteral("null"))
        + QStringLiteral(", canReply: ") + (canReply ? QStringLiteral("true") : QStringLiteral("false"))
        + QLatin1Char(')');
}

QJsonObject CapturedNotification::toJson() const
{
    // QJsonObject keeps its keys sorted, so the order written here is not the order of the output.
    return QJsonObject{
        {QStringLiteral("packageName"), packageName},
        {QStringLiteral("key"), key},
        {QStringLiteral("postedAt"), isoLocal(postedAt)},
        {QStringLiteral("title"), title},
        {QStringLiteral("body"), body},
        {QStringLiteral("conversationTitle"), conversationTitle ? QJsonValue(*conversationTitle) : QJsonValue()},
        {QStringLiteral("canReply"), canReply},
    };
}

OrderedJson CapturedNotification::toToolJson() const
{
    OrderedJson o = OrderedJson::object();
    o.set("key", key).set("app", packageName).set("title", title).set("body", body);
    if (conversationTitle)
        o.set("conversation", *conversationTitle);
    // The "Z" is appended by hand and is true only because of toUTC(): 09:30 local time at two
    // hours ahead of UTC is written as 07:30:00.000Z.
    o.set("posted_at", postedAt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z'));
    o.set("can_reply", canReply);
    return o;
}

bool CapturedNotification::operator==(const CapturedNotification& o) const
{
    return packageName == o.packageName && key == o.key && postedAt == o.postedAt && title == o.title && body == o.body
        && conversationTitle == o.conversationTitle && canReply == o.canReply;
}

size_t qHash(const CapturedNotification& n, size_t seed)
{
    // The time is hashed as an instant because QDateTime compares instants, so equal records hash
    // alike. has_value() goes in as well, to tell a missing conversation title from an empty one.
    return qHashMulti(seed, n.packageName, n.key, n.postedAt.toMSecsSinceEpoch(), n.title, n.body,
                      n.conversationTitle.value_or(QString()), n.conversationTitle.has_value(), n.canReply);
}

}  // namespace zorva
