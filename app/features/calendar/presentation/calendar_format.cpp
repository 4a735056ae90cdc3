/*
 * Works out what the calendar shows: the cells of the month grid, the events of a day, and the
 * texts and times for cards, invitations and the editor. A day's events are found in two ways that
 * must agree: eventsOfDay() tests each event of a list, while EventDayIndex first narrows the
 * sorted starts to those near the day and then applies the same tests. Both rest on
 * localStartDate() for the day an event starts and on repeatsOn() for later days, and both sort
 * through inDayOrder() once repeats are involved. The index works on the list it was built from,
 * so a changed list needs a new index.
 */
#include "app/features/calendar/presentation/calendar_format.h"

#include "app/core/utils/bidi_text.h"
#include "app/core/utils/reader_numbers.h"
#include "app/features/calendar/domain/calendar_description_words.h"
#include "app/features/calendar/domain/calendar_room_link.h"

#include <QDateTime>
#include <QJsonValue>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace zorva::calendar_format {

namespace {

QDate firstOf(const QDate& day) { return QDate(day.year(), day.month(), 1); }

QDateTime localOf(const Instant& instant) { return instant.toDateTime().toLocalTime(); }

// A missing key or a value of another type gives an empty object, so lookups can be chained
// without checks: an invitation without "event" simply yields empty texts further down.
QJsonObject objectAt(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isObject() ? value.toObject() : QJsonObject();
}

QString textAt(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

}  // namespace

// dayOfWeek() runs from 1 for Monday to 7 for Sunday, so the offset is 0 to 6: August 2026 begins
// on a Saturday, 6 - 1 = 5 empty cells. The date must be valid.
int monthOffset(const QDate& anyDayOfMonth) { return (firstOf(anyDayOfMonth).dayOfWeek() - 1) % 7; }

int monthRows(const QDate& anyDayOfMonth)
{
    const int cells = monthOffset(anyDayOfMonth) + anyDayOfMonth.daysInMonth();
    // Adding 6 rounds the division up to whole weeks: 5 + 31 = 36 cells need 42 / 7 = 6 rows,
    // while 0 + 28 cells need 34 / 7 = 4.
    return (cells + 6) / 7;
}

int dayOfCell(const QDate& anyDayOfMonth, int row, int column)
{
    // Rows and columns count from 0 and days from 1, hence the + 1. With an offset of 5, row 0
    // column 5 is day 1, column 4 gives 0, and row 5 column 1 gives 32, past the month's end and
    // so empty too.
    const int day = row * 7 + column - monthOffset(anyDayOfMonth) + 1;
    return day < 1 || day > anyDayOfMonth.daysInMonth() ? 0 : day;
}

QString monthTitle(const QDate& month, const QString& languageCode)
{
    // Qt's own locale tables: the grid is Gregorian, so the title names the Gregorian month in
    // every language (a Persian locale's own calendar would name another month), and opening the
    // calendar does not load ICU's calendar data.
    const QLocale locale = readerLocale(languageCode);
    // The year goes through the locale as well, so that it comes in the language's digits.
    QString text = locale.standaloneMonthName(month.month()) + QLatin1Char(' ') + locale.toString(month.year());
    // Some languages write the stand-alone month in lower case; a title starts with a capital.
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

// Going to the first of the month before stepping makes the result a first day whatever day came
// in: 17 January 2026 becomes 1 January, then 1 December 2025.
QDate previousMonth(const QDate& month) { return firstOf(month).addMonths(-1); }
QDate nextMonth(const QDate& month) { return firstOf(month).addMonths(1); }

QDate localStartDate(const CalendarEventEntity& event)
{
    // Straight from the epoch to local time: this runs for every stored event on every change.
    return QDateTime::fromMSecsSinceEpoch(event.startAt.millisecondsSinceEpoch(), Qt::LocalTime).date();
}

namespace {

enum class Frequency { None, Daily, Weekly, Monthly, Yearly };

// The defaults describe an event that does not repeat. The interval stays at least 1, since
// repeatsOn() divides by it.
struct Repeat {
    Frequency frequency = Frequency::None;
    qint64 interval = 1;
};

Repeat repeatOf(const CalendarEventEntity& event)
{
    // Each occurrence of a task is an event of its own, so following a rule here as well would
    // show it twice.
    if (!event.recurrence || isTaskItem(event))
        return {};
    // Letter case does not matter. A missing or unknown word leaves the frequency at None, and the
    // event then shows on its start day alone.
    const QString frequency = event.recurrence->value(QStringLiteral("frequency")).toString().toLower();
    Repeat repeat;
    if (frequency == QLatin1String("daily"))
        repeat.frequency = Frequency::Daily;
    else if (frequency == QLatin1String("weekly"))
        repeat.frequency = Frequency::Weekly;
    else if (frequency == QLatin1String("monthly"))
        repeat.frequency = Frequency::Monthly;
    else if (frequency == QLatin1String("yearly"))
        repeat.frequency = Frequency::Yearly;
    const QJsonValue interval = event.recurrence->value(QStringLiteral("interval"));
    const double every = interval.toDouble(1);
    // 0, 2.5 or the text "2" all leave the interval at 1. The upper bound keeps the conversion to
    // an integer and the later 7 * interval far from overflow.
    if (interval.isDouble() && every >= 1 && every <= 1e6 && every == std::floor(every))
        repeat.interval = qint64(every);
    return repeat;
}

// When an event is on `day`: its start on its own day, its start's local time of day on a day it
// repeats on; in microseconds, to order the events of one day.
qint64 momentOn(const CalendarEventEntity& event, const QDate& day)
{
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(event.startAt.millisecondsSinceEpoch(), Qt::LocalTime);
    // On its own day the event keeps its exact start with the microseconds. A repeat is rebuilt
    // from the local clock time, so a 09:00 meeting stays at 09:00 after a clock shift, and is
    // scaled from milliseconds to the same unit.
    if (start.date() == day)
        return event.startAt.microsecondsSinceEpoch();
    return QDateTime(day, start.time(), Qt::LocalTime).toMSecsSinceEpoch() * 1000;
}

// Orders the events of `day` (each with its place in the whole list) by when they are on it, then
// by place, and hands them out.
QList<CalendarEventEntity> inDayOrder(std::vector<std::pair<int, const CalendarEventEntity*>> found, const QDate& day)
{
    // The moments are computed once per event, so the comparisons of the sort need no time zone
    // work.
    std::vector<std::pair<qint64, int>> keys;
    keys.reserve(found.size());
    for (size_t i = 0; i < found.size(); ++i)
        keys.emplace_back(momentOn(*found[i].second, day), int(i));
    // std::sort does not keep equal elements in order; the place in the list settles ties and
    // makes the result the same every time.
    std::sort(keys.begin(), keys.end(), [&found](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : found[size_t(a.second)].first < found[size_t(b.second)].first;
    });
    QList<CalendarEventEntity> out;
    out.reserve(qsizetype(found.size()));
    for (const auto& key : keys)
        out << *found[size_t(key.second)].second;
    return out;
}

}  // namespace

bool repeatsOn(const CalendarEventEntity& event, const QDate& day)
{
    const Repeat repeat = repeatOf(event);
    if (repeat.frequency == Frequency::None || !day.isValid())
        return false;
    const QDate start = localStartDate(event);
    const qint64 days = start.daysTo(day);
    // The start day is not a repeat. Callers test it through localStartDate(), so an event is
    // never found twice for one day. Days before the start end here too, as -7 % 7 is also 0.
    if (days <= 0)
        return false;
    // Counts calendar months without regard to the day: from December 2026 to February 2027 it is
    // 12 + (2 - 12) = 2.
    const qint64 months = qint64(day.year() - start.year()) * 12 + (day.month() - start.month());
    switch (repeat.frequency) {
    case Frequency::Daily: return days % repeat.interval == 0;
    // Every second week from 3 March: 10 March is 7 days on and 7 % 14 is not 0, 17 March is 14
    // days on and matches.
    case Frequency::Weekly: return days % (7 * repeat.interval) == 0;
    case Frequency::Monthly: return day.day() == start.day() && months % repeat.interval == 0;
    case Frequency::Yearly:
        return day.day() == start.day() && day.month() == start.month()
            && (day.year() - start.year()) % repeat.interval == 0;
    case Frequency::None: break;
    }
    return false;
}

QList<CalendarEventEntity> eventsOfDay(const QList<CalendarEventEntity>& events, const QDate& day)
{
    // The pointers refer into `events`, which stays unchanged until inDayOrder() has copied the
    // events out.
    std::vector<std::pair<int, const CalendarEventEntity*>> found;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const CalendarEventEntity& event = events.at(i);
        if (localStartDate(event) == day || repeatsOn(event, day))
            found.emplace_back(int(i), &event);
    }
    return inDayOrder(std::move(found), day);
}

EventDayIndex::EventDayIndex(const QList<CalendarEventEntity>& events) : events_(events)
{
    starts_.reserve(size_t(events.size()));
    bool ordered = true;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const Instant& start = events.at(i).startAt;
        const Start entry{start.millisecondsSinceEpoch(), start.microsecondsSinceEpoch(), int(i)};
        // Equal starts count as ordered, because the places rise anyway. The test uses
        // microseconds, as two events may share a millisecond.
        ordered = ordered && (starts_.empty() || starts_.back().us <= entry.us);
        starts_.push_back(entry);
        if (repeatOf(events.at(i)).frequency != Frequency::None)
            repeating_.push_back(int(i));
    }
    // The store hands its events over in this order already.
    if (!ordered) {
        std::sort(starts_.begin(), starts_.end(),
                  [](const Start& a, const Start& b) { return a.us != b.us ? a.us < b.us : a.index < b.index; });
    }
}

// Finds the range by binary search instead of converting each start to local time. For a day of 24
// hours it reaches from 18:00 the day before up to, not including, 06:00 the day after.
EventDayIndex::Candidates EventDayIndex::candidates(const QDate& day) const
{
    // No clock shift is as wide as this margin.
    constexpr qint64 kMarginMs = 6 * 3600 * 1000;
    const QDateTime first(day, QTime(0, 0), Qt::LocalTime);
    const QDateTime next(day.addDays(1), QTime(0, 0), Qt::LocalTime);
    // Without usable bounds every event is a candidate and `middle` equals `begin`, so the
    // caller's exact check still decides.
    if (!first.isValid() || !next.isValid())
        return {starts_.cbegin(), starts_.cbegin(), starts_.cend()};
    // The entries are sorted by microseconds; the search relies on this putting their milliseconds
    // in order too.
    const auto before = [](const Start& s, qint64 ms) { return s.ms < ms; };
    const qint64 midnight = first.toMSecsSinceEpoch();
    const auto begin = std::lower_bound(starts_.cbegin(), starts_.cend(), midnight - kMarginMs, before);
    const auto middle = std::lower_bound(begin, starts_.cend(), midnight, before);
    const auto end = std::lower_bound(middle, starts_.cend(), next.toMSecsSinceEpoch() + kMarginMs, before);
    return {begin, middle, end};
}

QList<CalendarEventEntity> EventDayIndex::eventsOf(const QDate& day) const
{
    QList<CalendarEventEntity> out;
    if (!day.isValid())
        return out;
    std::vector<std::pair<int, const CalendarEventEntity*>> found;
    const Candidates near = candidates(day);
    for (auto it = near.begin; it != near.end; ++it) {
        const CalendarEventEntity& event = events_.at(it->index);
        // The margin lets in events of the neighbouring days; this check drops them.
        if (localStartDate(event) == day)
            found.emplace_back(it->index, &event);
    }
    // Repeats are appended behind the day's own events whatever their hour, so only then does the
    // list need sorting.
    bool repeated = false;
    for (const int index : repeating_) {
        if (repeatsOn(events_.at(index), day)) {
            found.emplace_back(index, &events_.at(index));
            repeated = true;
        }
    }
    if (repeated)
        return inDayOrder(std::move(found), day);
    // Those that start that day come in start order already.
    for (const auto& [index, event] : found)
        out << *event;
    return out;
}

QSet<QDate> EventDayIndex::daysWithEvents(const QDate& anyDayOfMonth) const
{
    QSet<QDate> days;
    if (!anyDayOfMonth.isValid() || starts_.empty())
        return days;
    const QDate first(anyDayOfMonth.year(), anyDayOfMonth.month(), 1);
    const auto startsOn = [this](Iterator from, Iterator to, const QDate& day) {
        for (auto it = from; it != to; ++it) {
            if (localStartDate(events_.at(it->index)) == day)
                return true;
        }
        return false;
    };
    for (QDate day = first; day.month() == first.month(); day = day.addDays(1)) {
        // From midnight on first: the first event there is nearly always the day's.
        const Candidates near = candidates(day);
        // The stretch before midnight is looked at last and matters just when a clock shift puts
        // an earlier moment on this day. Either search stops at its first hit.
        if (startsOn(near.middle, near.end, day) || startsOn(near.begin, near.middle, day))
            days.insert(day);
    }
    for (const int index : repeating_) {
        // Every repeating event is tried on every day of the month, so the cost grows with the
        // number of repeating events.
        for (QDate day = first; day.month() == first.month(); day = day.addDays(1))
            if (repeatsOn(events_.at(index), day))
                days.insert(day);
    }
    return days;
}

QString timeLabel(const CalendarEventEntity& event, const QString& languageCode)
{
    const QString start = readerDateTime(localOf(event.startAt), u"HH:mm", languageCode);
    if (!event.endAt)
        return start;
    return start + QStringLiteral(" – ") + readerDateTime(localOf(*event.endAt), u"HH:mm", languageCode);
}

QString shownDescription(const std::optional<QString>& description, const CalendarRoomLinks& links)
{
    // Links go first, then the label, and trimming comes last because both removals can leave
    // blanks or line breaks at the ends.
    QString text = links.withoutLinks(description.value_or(QString()));
    text.remove(calendar_words::kPlaceLabel);
    return text.trimmed();
}

QString eventPreviewText(const Instant& start, const std::optional<QString>& description)
{
    const QDateTime local = localOf(start);
    QString text = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // "zzz" stops at milliseconds, so the last three digits are added by hand: .123456 leaves 456.
    // The + 1000 keeps the remainder positive for moments before 1970, where -1 becomes 999.
    const int micros = int(((start.microsecondsSinceEpoch() % 1000) + 1000) % 1000);
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    if (description)
        text += QLatin1Char('\n') + *description;
    return text;
}

std::optional<TaskOccurrenceId> parseTaskId(const QString& id)
{
    if (!id.startsWith(QStringLiteral("task:")))
        return std::nullopt;
    const QString rest = id.mid(5);
    const qsizetype i = rest.lastIndexOf(QLatin1Char(':'));
    // Both parts must be non-empty: no colon gives -1, an empty task id 0, and an empty date puts
    // the colon last. "a:b:c:2026-03-01" splits at 5 into "a:b:c" and the date.
    if (i > 0 && i < rest.size() - 1)
        return TaskOccurrenceId{rest.left(i), rest.mid(i + 1)};
    return std::nullopt;
}

// Type and prefix must both fit, but the rest of the id is not looked at: "task:abc" passes here
// while parseTaskId() returns nothing for it.
bool isTaskItem(const CalendarEventEntity& event)
{
    return event.type == CalendarEventType::Task && event.id.startsWith(QStringLiteral("task:"));
}

QString personName(const QJsonObject& user)
{
    const QJsonObject profile = objectAt(user, "profile");
    QStringList parts;
    for (const char* key : {"firstName", "lastName"}) {
        const QString part = textAt(profile, key);
        // Empty names are left out, so a lone first name gets no trailing space.
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

QString inviteTitle(const QJsonObject& invite) { return textAt(objectAt(invite, "event"), "title"); }

QString inviteSubtitle(const QJsonObject& invite, const QString& languageCode)
{
    const QJsonObject event = objectAt(invite, "event");
    QString start;
    // An unreadable start leaves the time empty; the separator is still written.
    if (const std::optional<Instant> at = Instant::parse(textAt(event, "startAt")))
        start = leftToRightRun(readerDateTime(localOf(*at), u"dd.MM HH:mm", languageCode));
    return isolatedName(personName(objectAt(event, "user"))) + QStringLiteral(" · ") + start;
}

int snappedReminderMinutes(const Instant& start, const Instant& reminder)
{
    // Whole minutes, cut towards zero: 30 minutes 40 seconds counts as 30. A reminder after the
    // start gives a negative number and so 15.
    const std::int64_t minutes = reminder.microsecondsTo(start) / (60 * std::int64_t(1000000));
    return minutes == 15 || minutes == 30 || minutes == 60 ? int(minutes) : 15;
}

// 23:40 gives 00:00. The change of date is not visible in a QTime; endMoment() settles it for an
// end.
QTime nextWholeHour(const QTime& now) { return QTime((now.hour() + 1) % 24, 0); }
QTime hourAfter(const QTime& start) { return QTime((start.hour() + 1) % 24, start.minute()); }

std::optional<QTime> endAfterStartChange(const QTime& start, const std::optional<QTime>& end)
{
    if (!end)
        return end;
    const int startMinutes = start.hour() * 60 + start.minute();
    const int endMinutes = end->hour() * 60 + end->minute();
    // 23:30 against an end of 23:00 is 1410 >= 1380, so the end becomes 00:30. An end past
    // midnight is a small number and is replaced by an evening start too.
    return startMinutes >= endMinutes ? hourAfter(start) : *end;
}

QDateTime endMoment(const QDateTime& start, const QTime& end)
{
    QDateTime moment(start.date(), end, start.timeSpec());
    // An end at or before the start lies on the next day: an event never ends before it begins.
    if (moment <= start)
        moment = QDateTime(start.date().addDays(1), end, start.timeSpec());
    return moment;
}

QString displayTime(const QDateTime& start) { return start.toString(QStringLiteral("dd.MM HH:mm")); }

QString composedDescription(const QString& description, const QString& location, const CalendarRoomLinks& links,
                            const QString& locationPrefixed)
{
    const QString desc = description.trimmed();
    const QString loc = location.trimmed();
    QString tail;
    // A link is stored bare. Any other place is stored as the caller's already labelled text,
    // which is used only when the trimmed location is not empty.
    if (links.startsWithLink(loc))
        tail = loc;
    else if (!loc.isEmpty())
        tail = locationPrefixed;
    if (tail.isEmpty())
        return desc;
    return desc.isEmpty() ? tail : desc + QLatin1Char('\n') + tail;
}

}  // namespace zorva::calendar_format
