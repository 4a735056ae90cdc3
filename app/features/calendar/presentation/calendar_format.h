#pragma once

#include "app/features/calendar/domain/calendar_event_entity.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QTime>

#include <optional>
#include <utility>
#include <vector>

namespace zorva {

class CalendarRoomLinks;

// The calendar page's rules as plain functions, so the page, its editor and their tests share one
// reading of them. Local time is the machine's.
namespace calendar_format {

// The month grid starts on Monday: empty cells before the first day, and as many rows of seven as
// the month needs (four to six).
int monthOffset(const QDate& anyDayOfMonth);
int monthRows(const QDate& anyDayOfMonth);
// The day number of the cell, or 0 for an empty cell.
int dayOfCell(const QDate& anyDayOfMonth, int row, int column);
// "December 2026" in the UI language: the month's stand-alone name (the nominative where the
// language has cases) and the four-digit year, from ICU's locale data.
QString monthTitle(const QDate& month, const QString& languageCode);
// The first day of the month before / after.
QDate previousMonth(const QDate& month);
QDate nextMonth(const QDate& month);

// The local date an event belongs to: the one on which it starts.
QDate localStartDate(const CalendarEventEntity& event);
// Whether a repeating event comes back on `day`, a day after its start: its "frequency" ("daily",
// "weekly", "monthly", "yearly") every "interval" (1 when absent or not a whole number of at least
// 1) counted from its start date. A monthly event of the 31st skips the shorter months, a yearly one
// of 29 February the common years. A task occurrence never repeats here: the server lists each one.
bool repeatsOn(const CalendarEventEntity& event, const QDate& day);
// The events that start on `day` or repeat on it, by their local time of day.
QList<CalendarEventEntity> eventsOfDay(const QList<CalendarEventEntity>& events, const QDate& day);

// The events of a list ordered by their start, to answer "which are on this local day" without
// turning every start into local time (a few microseconds each, thousands of events on every
// change of the store). Answers as eventsOfDay() does; repeating events are looked at one by one.
class EventDayIndex {
public:
    EventDayIndex() = default;
    explicit EventDayIndex(const QList<CalendarEventEntity>& events);

    // As eventsOfDay(events, day) over the list the index was made of.
    QList<CalendarEventEntity> eventsOf(const QDate& day) const;
    // The days of `anyDayOfMonth`'s month on which at least one event starts or repeats.
    QSet<QDate> daysWithEvents(const QDate& anyDayOfMonth) const;

private:
    struct Start {
        qint64 ms;
        qint64 us;
        int index;
    };
    using Iterator = std::vector<Start>::const_iterator;
    // The events whose local start date may be `day`: those starting within a few hours of its
    // local bounds, which covers any shift of the clocks; the caller checks each exactly. `middle`
    // is the first at or after the day's local midnight.
    struct Candidates {
        Iterator begin;
        Iterator middle;
        Iterator end;
    };
    Candidates candidates(const QDate& day) const;

    QList<CalendarEventEntity> events_;
    std::vector<Start> starts_;  // by start, then by place in the list
    std::vector<int> repeating_;  // places of the events with a repetition rule
};

// "HH:mm", or "HH:mm – HH:mm" with an end, in the digits of the app language `languageCode`.
QString timeLabel(const CalendarEventEntity& event, const QString& languageCode);
// The description a card shows: room links (with the line break before each) and the place label
// (calendar_words::kPlaceLabel) gone, trimmed.
QString shownDescription(const std::optional<QString>& description, const CalendarRoomLinks& links);
// "yyyy-MM-dd HH:mm:ss.zzz[uuu]" of the local start, then a line break and the description.
QString eventPreviewText(const Instant& start, const std::optional<QString>& description);

// A task occurrence's id "task:<task id>:<date>" taken apart at its last colon.
struct TaskOccurrenceId {
    QString taskId;
    QString occurrenceDate;
    bool operator==(const TaskOccurrenceId&) const = default;
};
std::optional<TaskOccurrenceId> parseTaskId(const QString& id);
bool isTaskItem(const CalendarEventEntity& event);

// An invitation card's lines: the event's title, and "<organiser> · <dd.MM HH:mm>" with the time
// in the digits of the app language `languageCode`.
QString inviteTitle(const QJsonObject& invite);
QString inviteSubtitle(const QJsonObject& invite, const QString& languageCode);

// The editor's reminder choice for a stored reminder: 15, 30 or 60 as they are, anything else 15.
int snappedReminderMinutes(const Instant& start, const Instant& reminder);
// The next whole hour after `now` (local), and the hour after a start.
QTime nextWholeHour(const QTime& now);
QTime hourAfter(const QTime& start);
// The end after the start was moved: one hour after the start when the start reached the end.
std::optional<QTime> endAfterStartChange(const QTime& start, const std::optional<QTime>& end);
// The end as a moment: on the start's date, or the next day when that would not be after the start.
QDateTime endMoment(const QDateTime& start, const QTime& end);
// "dd.MM HH:mm" of a local start.
QString displayTime(const QDateTime& start);
// The description the editor saves from its description and location fields.
QString composedDescription(const QString& description, const QString& location, const CalendarRoomLinks& links,
                            const QString& locationPrefixed);
// The organiser's name from an invitation's or event's "user" object.
QString personName(const QJsonObject& user);

}  // namespace calendar_format

}  // namespace zorva
