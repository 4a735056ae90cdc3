#pragma once

#include "app/core/utils/instant.h"
#include "app/core/utils/ordered_json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace zorva {

// The kind of a calendar event. The wire text is the upper-cased member name ("CALL", ...).
enum class CalendarEventType { Call, Event, Task, Reminder };

// "CALL", "EVENT", "TASK", "REMINDER".
QString calendarEventTypeWire(CalendarEventType type);
// "CalendarEventType.call", ...
QString calendarEventTypeText(CalendarEventType type);
// Exactly one of the four wire texts (case matters); none for anything else.
std::optional<CalendarEventType> calendarEventTypeFromWire(const QString& text);

// One calendar event as the calendar keeps it, in the box "calendar_events_local" under `id` as
// the JSON text of toJson(). Times keep whether they are UTC or local, and that is part of
// equality: the repository and the server hold UTC, the editor shows local time.
struct CalendarEventEntity {
    QString id;
    QString title;
    std::optional<QString> description;
    CalendarEventType type = CalendarEventType::Event;
    Instant startAt;
    std::optional<Instant> endAt;
    bool allDay = false;
    std::optional<Instant> reminderAt;
    // Set by the server once the reminder went out.
    bool reminderSent = false;
    // A ready-made text of the start ("dd.MM HH:mm" when the editor wrote it).
    std::optional<QString> displayTime;
    // {"frequency": "daily" | "weekly" | "monthly" | "yearly", "interval": 1}, plus whatever else the
    // server keeps there.
    std::optional<QJsonObject> recurrence;
    // The participants' user ids.
    QStringList contactIds;
    QString createdBy = QStringLiteral("MANUAL");
    Instant createdAt;
    // The server's stamp of the last change: the version a change is based on.
    Instant updatedAt;
    // A local change the server has not confirmed yet.
    bool localPending = false;
    // The server's copy while a sync conflict waits for the user's choice.
    std::optional<QJsonObject> conflictedWith;

    bool operator==(const CalendarEventEntity&) const = default;

    // All seventeen keys in field order; an absent value as null.
    OrderedJson toJson() const;
    QByteArray toStoredText() const { return toJson().toJson(); }
    // Strict: "id", "title" texts; "startAt", "createdAt", "updatedAt" ISO-8601 texts; "type" one of
    // the four wire texts or null/absent (an event); the flags bools or null; "contactIds" a list of
    // texts or null; "recurrence" and "conflictedWith" objects or null. Throws JsonDecodeError
    // otherwise, also for a value that is no object.
    static CalendarEventEntity fromJson(const QJsonValue& json);
    // As fromJson over a stored text; a text that is not JSON throws JsonDecodeError too.
    static CalendarEventEntity fromStoredText(const QString& text);
    // The same over the stored text's UTF-8.
    static CalendarEventEntity fromStoredUtf8(const QByteArray& utf8);

    // "CalendarEventEntity(id: e1, title: Demo, description: null, ...)", for diagnostics.
    QString toString() const;

    // The fields a copy may replace; an empty member keeps the value. An optional field is cleared
    // by giving it an empty value of its own type, e.g. `.endAt = std::optional<Instant>()`.
    struct Change {
        std::optional<QString> id{};
        std::optional<QString> title{};
        std::optional<std::optional<QString>> description{};
        std::optional<CalendarEventType> type{};
        std::optional<Instant> startAt{};
        std::optional<std::optional<Instant>> endAt{};
        std::optional<bool> allDay{};
        std::optional<std::optional<Instant>> reminderAt{};
        std::optional<bool> reminderSent{};
        std::optional<std::optional<QString>> displayTime{};
        std::optional<std::optional<QJsonObject>> recurrence{};
        std::optional<QStringList> contactIds{};
        std::optional<QString> createdBy{};
        std::optional<Instant> createdAt{};
        std::optional<Instant> updatedAt{};
        std::optional<bool> localPending{};
        std::optional<std::optional<QJsonObject>> conflictedWith{};
    };
    CalendarEventEntity copyWith(const Change& change) const;
};

size_t qHash(const CalendarEventEntity& value, size_t seed = 0);

}  // namespace zorva

Q_DECLARE_METATYPE(zorva::CalendarEventEntity)
