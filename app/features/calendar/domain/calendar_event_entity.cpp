/*
 * Turns a calendar event into JSON and back, and offers the text, copy and hash forms built on the
 * same fields. Stored text is parsed and then takes the same path as a server object, through
 * fromJson(), so both obey the same required fields and defaults. Type names come from one table
 * that serves writing, reading and the readable text. The field list is written out separately in
 * toJson(), fromJson(), toString() and copyWith(), so a new field has to be added to all four.
 */
#include "app/features/calendar/domain/calendar_event_entity.h"

#include "app/core/utils/json_reader.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace zorva {

namespace {

// Names the record in decoding errors.
const QString kType = QStringLiteral("CalendarEventEntity");

// The lower-case names are the base form; the wire form is the same word in upper case. A new
// enumeration member needs a row here, or it is written as an empty type that cannot be read back.
constexpr std::pair<CalendarEventType, const char*> kNames[] = {
    {CalendarEventType::Call, "call"},
    {CalendarEventType::Event, "event"},
    {CalendarEventType::Task, "task"},
    {CalendarEventType::Reminder, "reminder"},
};

// Gives an empty string for a value without a row in the table.
QString memberName(CalendarEventType type)
{
    for (const auto& [value, name] : kNames)
        if (value == type)
            return QString::fromLatin1(name);
    return {};
}

// These overloads print a missing value as the word null, so in the readable text a description
// that is literally "null" looks the same as none.
QString orNull(const std::optional<QString>& value) { return value ? *value : QStringLiteral("null"); }
QString orNull(const std::optional<Instant>& value) { return value ? value->toIsoString() : QStringLiteral("null"); }
QString orNull(const std::optional<QJsonObject>& value)
{
    return value ? QString::fromUtf8(QJsonDocument(*value).toJson(QJsonDocument::Compact)) : QStringLiteral("null");
}
QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Null or absent is none; an object is kept; anything else fails.
std::optional<QJsonObject> optionalMap(const JsonReader& r, const QString& key) { return r.optionalObject(key); }

}  // namespace

// CalendarEventType::Call gives "CALL".
QString calendarEventTypeWire(CalendarEventType type) { return memberName(type).toUpper(); }

QString calendarEventTypeText(CalendarEventType type)
{
    return QStringLiteral("CalendarEventType.") + memberName(type);
}

// The match is exact and case-sensitive: "CALL" is read, while "call" or an unknown word gives
// none and leaves the decision to the caller.
std::optional<CalendarEventType> calendarEventTypeFromWire(const QString& text)
{
    for (const auto& [value, name] : kNames)
        if (text == QString::fromLatin1(name).toUpper())
            return value;
    return std::nullopt;
}

OrderedJson CalendarEventEntity::toJson() const
{
    OrderedJson json = OrderedJson::object();
    // Includes the local bookkeeping fields "localPending" and "conflictedWith", so a record read
    // back from its stored text keeps its pending and conflict state. The hash is taken from the
    // stored text as well.
    json.set("id", id)
        .set("title", title)
        .set("description", description)
        .set("type", calendarEventTypeWire(type))
        .set("startAt", startAt)
        .set("endAt", endAt)
        .set("allDay", allDay)
        .set("reminderAt", reminderAt)
        .set("reminderSent", reminderSent)
        .set("displayTime", displayTime)
        .set("recurrence", recurrence)
        .set("contactIds", contactIds)
        .set("createdBy", createdBy)
        .set("createdAt", createdAt)
        .set("updatedAt", updatedAt)
        .set("localPending", localPending)
        .set("conflictedWith", conflictedWith);
    return json;
}

// Reads strictly: a missing id, title, start, creation or update time is a failure, while the
// other fields may be absent and fall back to none or a default.
CalendarEventEntity CalendarEventEntity::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, kType);
    CalendarEventEntity e;
    e.id = r.requiredString(QStringLiteral("id"));
    e.title = r.requiredString(QStringLiteral("title"));
    e.description = r.optionalString(QStringLiteral("description"));
    // An absent type leaves the entity's own initial value in place; a type that is present but
    // unknown fails instead of being replaced by a default.
    if (const std::optional<QString> wire = r.optionalString(QStringLiteral("type"))) {
        const std::optional<CalendarEventType> type = calendarEventTypeFromWire(*wire);
        // fail() must not return, because the line after this check dereferences the optional.
        if (!type)
            r.fail(QStringLiteral("type"), QStringLiteral("value outside the enumeration"));
        e.type = *type;
    }
    e.startAt = r.requiredInstant(QStringLiteral("startAt"));
    e.endAt = r.optionalInstant(QStringLiteral("endAt"));
    e.allDay = r.boolean(QStringLiteral("allDay"), false);
    e.reminderAt = r.optionalInstant(QStringLiteral("reminderAt"));
    e.reminderSent = r.boolean(QStringLiteral("reminderSent"), false);
    e.displayTime = r.optionalString(QStringLiteral("displayTime"));
    e.recurrence = optionalMap(r, QStringLiteral("recurrence"));
    e.contactIds = r.stringList(QStringLiteral("contactIds"));
    // An event that does not say who created it counts as "MANUAL"; the voice tools send
    // "ASSISTANT" for theirs.
    e.createdBy = r.string(QStringLiteral("createdBy"), QStringLiteral("MANUAL"));
    e.createdAt = r.requiredInstant(QStringLiteral("createdAt"));
    e.updatedAt = r.requiredInstant(QStringLiteral("updatedAt"));
    e.localPending = r.boolean(QStringLiteral("localPending"), false);
    e.conflictedWith = optionalMap(r, QStringLiteral("conflictedWith"));
    return e;
}

CalendarEventEntity CalendarEventEntity::fromStoredText(const QString& text) { return fromStoredUtf8(text.toUtf8()); }

// Text that does not parse throws a JsonDecodeError naming the record type; the fields are judged
// only after that, in fromJson().
CalendarEventEntity CalendarEventEntity::fromStoredUtf8(const QByteArray& utf8)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodeError(kType + QStringLiteral(": stored text is not JSON"));
    // A top-level array is passed on as an array, not turned into an empty object, so the reader
    // sees the real shape of the stored value.
    return fromJson(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
}

// Meant for reading, not for parsing back: values are joined with ", " and nothing is quoted or
// escaped, so a title containing a comma blurs into the next field.
QString CalendarEventEntity::toString() const
{
    const QStringList fields{
        QStringLiteral("id: ") + id,
        QStringLiteral("title: ") + title,
        QStringLiteral("description: ") + orNull(description),
        QStringLiteral("type: ") + calendarEventTypeText(type),
        QStringLiteral("startAt: ") + startAt.toIsoString(),
        QStringLiteral("endAt: ") + orNull(endAt),
        QStringLiteral("allDay: ") + flag(allDay),
        QStringLiteral("reminderAt: ") + orNull(reminderAt),
        QStringLiteral("reminderSent: ") + flag(reminderSent),
        QStringLiteral("displayTime: ") + orNull(displayTime),
        QStringLiteral("recurrence: ") + orNull(recurrence),
        QStringLiteral("contactIds: [") + contactIds.join(QStringLiteral(", ")) + QLatin1Char(']'),
        QStringLiteral("createdBy: ") + createdBy,
        QStringLiteral("createdAt: ") + createdAt.toIsoString(),
        QStringLiteral("updatedAt: ") + updatedAt.toIsoString(),
        QStringLiteral("localPending: ") + flag(localPending),
        QStringLiteral("conflictedWith: ") + orNull(conflictedWith),
    };
    return QStringLiteral("CalendarEventEntity(") + fields.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Starts from a full copy and overwrites only what the change carries. Fields are not adjusted to
// each other: a new start leaves the end, the reminder and the display time as they were, and the
// update time moves only if the change sets it.
CalendarEventEntity CalendarEventEntity::copyWith(const Change& c) const
{
    CalendarEventEntity copy = *this;
    if (c.id)
        copy.id = *c.id;
    if (c.title)
        copy.title = *c.title;
    if (c.description)
        copy.description = *c.description;
    if (c.type)
        copy.type = *c.type;
    if (c.startAt)
        copy.startAt = *c.startAt;
    if (c.endAt)
        copy.endAt = *c.endAt;
    // Tests whether a value was given, not what it is, so a given false does switch the flag off.
    // The other two flags work alike.
    if (c.allDay)
        copy.allDay = *c.allDay;
    if (c.reminderAt)
        copy.reminderAt = *c.reminderAt;
    if (c.reminderSent)
        copy.reminderSent = *c.reminderSent;
    if (c.displayTime)
        copy.displayTime = *c.displayTime;
    if (c.recurrence)
        copy.recurrence = *c.recurrence;
    // Replaces the whole list and merges nothing: to add one participant, the change must also
    // carry the existing ones.
    if (c.contactIds)
        copy.contactIds = *c.contactIds;
    if (c.createdBy)
        copy.createdBy = *c.createdBy;
    if (c.createdAt)
        copy.createdAt = *c.createdAt;
    if (c.updatedAt)
        copy.updatedAt = *c.updatedAt;
    if (c.localPending)
        copy.localPending = *c.localPending;
    if (c.conflictedWith)
        copy.conflictedWith = *c.conflictedWith;
    return copy;
}

// The stored text holds all seventeen fields, the UTC or local kind of each time included, and
// the maps with their keys sorted: equal records hash alike.
size_t qHash(const CalendarEventEntity& value, size_t seed) { return qHash(value.toStoredText(), seed); }

}  // namespace zorva
