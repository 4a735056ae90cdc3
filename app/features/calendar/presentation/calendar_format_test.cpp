/*
 * Checks the calendar's rules against fixed dates, texts and JSON, in a process whose local time
 * is set to three hours ahead of UTC before the first test. Most tests come in pairs: a slot
 * ending in _data fills a table, and the slot of the same name runs once per row and reads it with
 * QFETCH. Small helpers build events and JSON objects from strings, and one shared set of room
 * links serves the description tests. The comparison of EventDayIndex with eventsOfDay() switches
 * to other time zones and puts the former one back after each row.
 */
#include "app/core/utils/bidi_text.h"
#include "app/features/calendar/domain/calendar_room_link.h"
#include "app/features/calendar/presentation/calendar_format.h"
#include "app/features/calendar/presentation/event_edit_screen.h"

#include <QJsonDocument>
#include <QTest>

#include <ctime>

using namespace zorva;
namespace f = calendar_format;

namespace {

// A start without a zone is read as local time, one ending in "Z" as UTC; the rows below use both.
// The strings must be readable, since the parsed values are taken without a check. The event has
// no recurrence and a fixed id, which tests with several events replace.
CalendarEventEntity eventAt(const QString& startAt, const std::optional<QString>& endAt = std::nullopt)
{
    CalendarEventEntity event;
    event.id = QStringLiteral("e1");
    event.title = QStringLiteral("Demo");
    event.startAt = *Instant::parse(startAt);
    if (endAt)
        event.endAt = *Instant::parse(*endAt);
    return event;
}

// Text that is not valid JSON gives an empty object instead of a failure, so a typo in a row would
// test an event without a rule.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// One host name and one local origin with a port. The rows further down expect subdomains of the
// host to match, and the origin to match only with its own port.
const CalendarRoomLinks kLinks({QStringLiteral("zorva.id")}, QUrl(QStringLiteral("http://127.0.0.1:8846")));

}  // namespace

// The calendar's rules on a machine three hours ahead of UTC.
class CalendarFormatTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this slot once, before the other tests and their tables.
    void initTestCase()
    {
        // The sign in the "Etc" zone names is reversed: GMT-3 lies three hours east, so 15:00 UTC
        // is 18:00 local. The zone has no summer time, which keeps the expected times the same all
        // year.
        qputenv("TZ", "Etc/GMT-3");
        // Makes the C library read the changed variable; without it, a zone read earlier could
        // stay in use.
        tzset();
    }

    void monthGridTakesTheRowsItsDaysNeed_data()
    {
        QTest::addColumn<QDate>("month");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("rows");
        // 0 + 28 cells fill four rows exactly, the smallest grid there is.
        QTest::newRow("28 days from a Monday") << QDate(2027, 2, 1) << 0 << 4;
        // 5 + 31 = 36 cells, one more than five rows hold.
        QTest::newRow("31 days from a Saturday") << QDate(2026, 8, 1) << 5 << 6;
        // Even 30 days need a sixth row behind six empty cells: 6 + 30 = 36.
        QTest::newRow("30 days from a Sunday") << QDate(2026, 11, 1) << 6 << 6;
        QTest::newRow("31 days from a Sunday") << QDate(2026, 3, 1) << 6 << 6;
        // 1 + 31 = 32 cells, which leaves three empty ones at the end of the fifth row.
        QTest::newRow("31 days from a Tuesday") << QDate(2026, 12, 1) << 1 << 5;
    }
    void monthGridTakesTheRowsItsDaysNeed()
    {
        QFETCH(QDate, month);
        QFETCH(int, offset);
        QFETCH(int, rows);
        QCOMPARE(f::monthOffset(month), offset);
        QCOMPARE(f::monthRows(month), rows);
        QCOMPARE(f::dayOfCell(month, 0, offset), 1);
        // The cell just before the first day must be empty. With an offset of 0 there is no such
        // cell in the row.
        if (offset > 0)
            QCOMPARE(f::dayOfCell(month, 0, offset - 1), 0);
        // The cell of the last day, counted from 0 over the whole grid: August 2026 gives 5 + 31 -
        // 1 = 35, which is row 5, column 0.
        const int last = offset + month.daysInMonth() - 1;
        QCOMPARE(f::dayOfCell(month, last / 7, last % 7), month.daysInMonth());
        // The grid's last cell holds a day only when the month ends right there, as February 2027
        // does with 27 == 4 * 7 - 1. In the other months it must be 0.
        QCOMPARE(f::dayOfCell(month, rows - 1, 6), last == rows * 7 - 1 ? month.daysInMonth() : 0);
    }

    void monthsCarryIntoTheYear()
    {
        // The days 17 and 31 show that the result is the first of the month, not the same day one
        // month away.
        QCOMPARE(f::previousMonth(QDate(2026, 1, 17)), QDate(2025, 12, 1));
        QCOMPARE(f::nextMonth(QDate(2026, 12, 31)), QDate(2027, 1, 1));
    }

    void monthTitleUsesTheLanguagesOwnMonthName_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        // Qt Test stores a plain string literal as a QString, so it fits the QString columns.
        QTest::newRow("en") << "en"
                            << "December 2026";
        // Inside a date Russian uses another case, "декабря"; a title needs the stand-alone form.
        // Its capital comes from monthTitle(), not from the locale tables.
        QTest::newRow("ru, nominative") << "ru"
                                        << "Декабрь 2026";
        QTest::newRow("de") << "de"
                            << "Dezember 2026";
        // The grid is Gregorian: the Persian title names the Gregorian month (not the Persian
        // calendar's Azar 1405), in the language's digits.
        QTest::newRow("fa, Gregorian month")
            << "fa" << QString::fromUtf8("\u062f\u0633\u0627\u0645\u0628\u0631 \u06f2\u06f0\u06f2\u06f6");
        QTest::newRow("ar, Arabic digits")
            << "ar" << QString::fromUtf8("\u062f\u064a\u0633\u0645\u0628\u0631 \u0662\u0660\u0662\u0666");
        // Here the year stays in Latin digits, and a space stands between month and year as in the
        // other languages.
        QTest::newRow("zh") << "zh" << QString::fromUtf8("\u5341\u4e8c\u6708 2026");
    }
    void monthTitleUsesTheLanguagesOwnMonthName()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QCOMPARE(f::monthTitle(QDate(2026, 12, 1), language), title);
    }

    void anEventBelongsToTheLocalDayItStartsOn_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("label");
        // The end on 4 March does not put the event on that day too: the start alone decides.
        QTest::newRow("over midnight") << "2026-03-03T23:30:00"
                                       << "2026-03-04T00:30:00" << QDate(2026, 3, 3) << "en"
                                       << "23:30 – 00:30";
        // 22:00 UTC is 01:00 on 4 March in the test zone. The empty QString stands for an event
        // without an end, so the label has no dash.
        QTest::newRow("UTC evening is the next local day")
            << "2026-03-03T22:00:00Z" << QString() << QDate(2026, 3, 4) << "en"
            << "01:00";
        // The card's times in the digits the month above it is written in.
        QTest::newRow("Arabic") << "2026-03-03T23:30:00"
                                << "2026-03-04T00:30:00" << QDate(2026, 3, 3) << "ar"
                                << QString::fromUtf8("٢٣:٣٠ – ٠٠:٣٠");
    }
    void anEventBelongsToTheLocalDayItStartsOn()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QDate, day);
        QFETCH(QString, language);
        QFETCH(QString, label);
        const CalendarEventEntity event = eventAt(start, end.isEmpty() ? std::nullopt : std::optional(end));
        QCOMPARE(f::eventsOfDay({event}, day).size(), 1);
        // Looking at both neighbours shows that the event is on exactly one day, not merely on the
        // expected one.
        QCOMPARE(f::eventsOfDay({event}, day.addDays(1)).size(), 0);
        QCOMPARE(f::eventsOfDay({event}, day.addDays(-1)).size(), 0);
        QCOMPARE(f::timeLabel(event, language), label);
    }

    void dayListIsSortedByStart()
    {
        CalendarEventEntity late = eventAt(QStringLiteral("2026-03-03T18:00:00"));
        late.id = QStringLiteral("late");
        CalendarEventEntity early = eventAt(QStringLiteral("2026-03-03T09:00:00"));
        early.id = QStringLiteral("early");
        // The later event is passed first, so the expected order can only come from sorting.
        const QList<CalendarEventEntity> day = f::eventsOfDay({late, early}, QDate(2026, 3, 3));
        QCOMPARE(day.at(0).id, QStringLiteral("early"));
        QCOMPARE(day.at(1).id, QStringLiteral("late"));
    }

    // A repeating event comes back on the days of its rule after its start, never before it; the
    // rule counts from the local start date (a UTC start late in the day is the next local day).
    void aRepeatingEventComesBackOnItsDays_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<bool>("on");
        // 3 March 2026, a Tuesday. Most rules below count from it.
        const QString tue = QStringLiteral("2026-03-03T10:00:00");
        QTest::newRow("weekly a week on")
            << R"({"frequency":"weekly","interval":1})" << tue << QDate(2026, 3, 10) << true;
        // 2 June is 91 days after the start, exactly 13 weeks.
        QTest::newRow("weekly months on")
            << R"({"frequency":"weekly","interval":1})" << tue << QDate(2026, 6, 2) << true;
        QTest::newRow("weekly not the next day")
            << R"({"frequency":"weekly","interval":1})" << tue << QDate(2026, 3, 4) << false;
        // 24 February is -7 days away, which divides by 7 just as well; the check that a repeat
        // lies after the start has to refuse it.
        QTest::newRow("weekly not before the start")
            << R"({"frequency":"weekly","interval":1})" << tue << QDate(2026, 2, 24) << false;
        // 7 days on, but the step is 14.
        QTest::newRow("every other week skips one")
            << R"({"frequency":"weekly","interval":2})" << tue << QDate(2026, 3, 10) << false;
        QTest::newRow("every other week")
            << R"({"frequency":"weekly","interval":2})" << tue << QDate(2026, 3, 17) << true;
        QTest::newRow("daily") << R"({"frequency":"daily","interval":1})" << tue << QDate(2026, 3, 4) << true;
        QTest::newRow("daily without interval") << R"({"frequency":"daily"})" << tue << QDate(2026, 3, 5) << true;
        // Taken as it stands, an interval of 0 would be a division by zero; it is replaced by 1,
        // so the event comes back daily.
        QTest::newRow("an unreadable interval counts as 1")
            << R"({"frequency":"daily","interval":0})" << tue << QDate(2026, 3, 5) << true;
        QTest::newRow("monthly") << R"({"frequency":"monthly","interval":1})" << tue << QDate(2026, 4, 3) << true;
        // 7 April is also a Tuesday, five weeks on, but a monthly rule goes by the day number: 7
        // is not 3.
        QTest::newRow("monthly not the weekday")
            << R"({"frequency":"monthly","interval":1})" << tue << QDate(2026, 4, 7) << false;
        // The rule does not fall back to the month's last day.
        QTest::newRow("monthly of the 31st skips April") << R"({"frequency":"monthly","interval":1})"
                                                         << "2026-03-31T10:00:00" << QDate(2026, 4, 30) << false;
        QTest::newRow("monthly of the 31st in May") << R"({"frequency":"monthly","interval":1})"
                                                    << "2026-03-31T10:00:00" << QDate(2026, 5, 31) << true;
        QTest::newRow("yearly") << R"({"frequency":"yearly","interval":1})" << tue << QDate(2027, 3, 3) << true;
        // 28 February does not stand in for the missing 29th.
        QTest::newRow("yearly of 29 February in a common year") << R"({"frequency":"yearly","interval":1})"
                                                                << "2028-02-29T10:00:00" << QDate(2029, 2, 28) << false;
        // The start is 01:00 on Wednesday 4 March local time, so a week later is the 11th.
        // Counting from the UTC date would give the 10th.
        QTest::newRow("weekly from a UTC evening") << R"({"frequency":"weekly","interval":1})"
                                                   << "2026-03-03T22:00:00Z" << QDate(2026, 3, 11) << true;
        QTest::newRow("an unknown frequency")
            << R"({"frequency":"hourly","interval":1})" << tue << QDate(2026, 3, 4) << false;
    }
    void aRepeatingEventComesBackOnItsDays()
    {
        QFETCH(QString, rule);
        QFETCH(QString, start);
        QFETCH(QDate, day);
        QFETCH(bool, on);
        CalendarEventEntity event = eventAt(start);
        event.recurrence = json(rule.toUtf8().constData());
        // The plain rule, the index's day list and the index's month overview must agree in every
        // row. daysWithEvents() takes any day of the month, so the tested day itself will do.
        QCOMPARE(f::eventsOfDay({event}, day).size(), on ? 1 : 0);
        QCOMPARE(f::EventDayIndex({event}).eventsOf(day).size(), on ? 1 : 0);
        QCOMPARE(f::EventDayIndex({event}).daysWithEvents(day).contains(day), on);
        // The server lists every occurrence of a task itself.
        event.id = QStringLiteral("task:t1:2026-03-03");
        event.type = CalendarEventType::Task;
        // No row tests the start day itself, so a task must be absent in all of them, also where
        // the rule would match.
        QCOMPARE(f::eventsOfDay({event}, day).size(), 0);
    }

    // A weekly meeting at 09:00 comes before the one-off at 12:00 of a later week.
    void aRepeatTakesItsPlaceByTimeOfDay()
    {
        CalendarEventEntity weekly = eventAt(QStringLiteral("2026-03-03T09:00:00"));
        weekly.id = QStringLiteral("weekly");
        weekly.recurrence = json(R"({"frequency":"weekly","interval":1})");
        CalendarEventEntity once = eventAt(QStringLiteral("2026-03-17T12:00:00"));
        once.id = QStringLiteral("once");
        CalendarEventEntity early = eventAt(QStringLiteral("2026-03-17T08:00:00"));
        early.id = QStringLiteral("early");
        // The list is already in order of start, with the weekly event first. Sorting by the
        // stored starts would therefore leave it ahead of "early"; only its clock time on 17 March
        // puts it between 08:00 and 12:00.
        const QList<CalendarEventEntity> events{weekly, early, once};
        for (const QList<CalendarEventEntity>& day :
             {f::eventsOfDay(events, QDate(2026, 3, 17)), f::EventDayIndex(events).eventsOf(QDate(2026, 3, 17))}) {
            QCOMPARE(day.size(), 3);
            QCOMPARE(day.at(0).id, QStringLiteral("early"));
            QCOMPARE(day.at(1).id, QStringLiteral("weekly"));
            QCOMPARE(day.at(2).id, QStringLiteral("once"));
        }
    }

    // The page's index must put every event on the day the plain rule does, also across clock
    // shifts (one at midnight, a skipped day), with the list out of order and equal starts.
    void dayIndexAgreesWithTheDayRule_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("from");
        QTest::newRow("three hours ahead") << QByteArray("Etc/GMT-3") << "2026-03-01T00:00:00Z";
        // In each of the remaining rows the 25 days of events span the shift, so there are days
        // before, on and after it.
        QTest::newRow("summer time begins") << QByteArray("Europe/Berlin") << "2026-03-20T00:00:00Z";
        QTest::newRow("summer time ends") << QByteArray("Europe/Berlin") << "2026-10-15T00:00:00Z";
        // The clocks jump from midnight to 01:00 here, so one day of the range has no 00:00 from
        // which to measure its bounds.
        QTest::newRow("shift at midnight") << QByteArray("America/Santiago") << "2026-08-25T00:00:00Z";
        // Samoa left out 30 December 2011 when it changed sides of the date line. The loop still
        // asks for that date, and both ways have to give the same answer.
        QTest::newRow("a skipped day") << QByteArray("Pacific/Apia") << "2011-12-20T00:00:00Z";
    }
    void dayIndexAgreesWithTheDayRule()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, from);
        // The other cases keep their zone also when this one fails.
        struct ZoneScope {
            // Members are initialised before the constructor's body runs, so this holds the zone
            // in force before the switch.
            QByteArray before = qgetenv("TZ");
            explicit ZoneScope(const QByteArray& zone)
            {
                qputenv("TZ", zone);
                tzset();
            }
            ~ZoneScope()
            {
                // A failing QCOMPARE returns from the test function at once. The destructor runs
                // even then, which a plain statement at the end of the test would not.
                qputenv("TZ", before);
                tzset();
            }
        } scope(zone);
        const Instant start = *Instant::parse(from);
        QList<CalendarEventEntity> events;
        // Every 37 minutes for 25 days, every seventh one twice, in an order that is not the start's.
        for (int i = 0; i < 25 * 24 * 60 / 37; ++i) {
            CalendarEventEntity event = eventAt(from);
            event.id = QStringLiteral("e%1").arg(i);
            // 7919 and 973 share no factor, so each i below 973 gets a slot of its own. The slots
            // jump about: i = 0 takes slot 0, i = 1 slot 135, which is 4995 minutes or 3 days 11
            // hours 15 minutes after the first.
            event.startAt = start.addSeconds(qint64((i * 7919) % 973) * 37 * 60);
            events << event;
            if (i % 7 == 0) {
                // The copy has the same start and stands right behind its twin, so only the place
                // in the list can order the two. The "b" in the id makes a swap visible.
                event.id += QStringLiteral("b");
                events << event;
            }
        }
        const f::EventDayIndex index(events);
        // Beginning a day before the first event and ending after the last also checks days
        // without events at both ends.
        const QDate first = start.toDateTime().toLocalTime().date().addDays(-1);
        for (QDate day = first; day <= first.addDays(27); day = day.addDays(1)) {
            const QList<CalendarEventEntity> expected = f::eventsOfDay(events, day);
            const QList<CalendarEventEntity> found = index.eventsOf(day);
            // The sizes are compared first, so that reading both lists at the same place stays in
            // range.
            QCOMPARE(found.size(), expected.size());
            for (qsizetype i = 0; i < found.size(); ++i)
                QCOMPARE(found.at(i).id, expected.at(i).id);
        }
        // In the first row `first` is 28 February, a month without events, so an empty set is
        // expected there; March follows. No event repeats, so the start dates alone make up the
        // expected days.
        for (const QDate month : {first, first.addMonths(1)}) {
            QSet<QDate> expected;
            for (const CalendarEventEntity& event : events) {
                const QDate day = f::localStartDate(event);
                if (day.year() == month.year() && day.month() == month.month())
                    expected.insert(day);
            }
            QCOMPARE(index.daysWithEvents(month), expected);
        }
        // An index made without a list has to answer with an empty day.
        QVERIFY(f::EventDayIndex().eventsOf(first).isEmpty());
    }

    void cardDescriptionLosesRoomLinksAndThePlaceLabel_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("code");
        // Label, link and the line break before the link are all gone. The code contains an
        // underscore and a hyphen, which belong to it.
        QTest::newRow("place, then a room link") << "Место: Office\nhttps://zorva.id/room/ab_1-c"
                                                 << "Office"
                                                 << "ab_1-c";
        // The label with nothing behind it leaves an empty text, not a blank.
        QTest::newRow("the label alone") << "Место: "
                                         << ""
                                         << "";
        // A subdomain of a listed host counts as a room link.
        QTest::newRow("staging host") << "Agenda\nhttps://staging.zorva.id/room/x9"
                                      << "Agenda"
                                      << "x9";
        QTest::newRow("own local origin") << "http://127.0.0.1:8846/room/beef01"
                                          << ""
                                          << "beef01";
        // A dot in the host must not match just any character. The text is no link, so it stays
        // whole and yields no code.
        QTest::newRow("dots of the host are dots") << "https://zorvaxid/room/x9"
                                                   << "https://zorvaxid/room/x9"
                                                   << "";
        // The same address with another port is a different origin, so the link remains in the
        // text.
        QTest::newRow("another port is not ours") << "http://127.0.0.1:9999/room/x9"
                                                  << "http://127.0.0.1:9999/room/x9"
                                                  << "";
    }
    void cardDescriptionLosesRoomLinksAndThePlaceLabel()
    {
        QFETCH(QString, description);
        QFETCH(QString, shown);
        QFETCH(QString, code);
        QCOMPARE(f::shownDescription(description, kLinks), shown);
        const std::optional<QString> link = kLinks.firstLink(description);
        // No link is compared as an empty code, which is what such rows expect.
        QCOMPARE(link ? CalendarRoomLinks::codeOf(*link) : QString(), code);
    }

    void taskIdsSplitAtTheLastColon_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("date");
        QTest::newRow("plain") << "task:abc:2026-03-01" << true << "abc"
                               << "2026-03-01";
        // After the prefix, "a:b:c:2026-03-01" is cut at its last colon, as the date contains
        // none.
        QTest::newRow("colons in the task id") << "task:a:b:c:2026-03-01" << true << "a:b:c"
                                               << "2026-03-01";
        // The colon of the prefix does not count; "abc" alone has no second one to split at.
        QTest::newRow("no date") << "task:abc" << false << ""
                                 << "";
        // The colon is the first character after the prefix, which leaves no task id.
        QTest::newRow("empty task id") << "task::2026-03-01" << false << ""
                                       << "";
        // The colon is the last character, which leaves no date.
        QTest::newRow("empty date") << "task:abc:" << false << ""
                                    << "";
        QTest::newRow("not a task") << "event:abc:2026-03-01" << false << ""
                                    << "";
    }
    void taskIdsSplitAtTheLastColon()
    {
        QFETCH(QString, id);
        QFETCH(bool, parses);
        QFETCH(QString, task);
        QFETCH(QString, date);
        const std::optional<f::TaskOccurrenceId> parsed = f::parseTaskId(id);
        QCOMPARE(parsed.has_value(), parses);
        // The task and date columns matter only for ids that parse. The extra parentheses keep the
        // macro from splitting its argument at the comma between the braces.
        if (parsed)
            QCOMPARE(*parsed, (f::TaskOccurrenceId{task, date}));
    }

    void onlyTaskTypedTaskIdsAreOccurrences()
    {
        CalendarEventEntity event = eventAt(QStringLiteral("2026-03-03T09:00:00"));
        event.id = QStringLiteral("task:abc:2026-03-03");
        event.type = CalendarEventType::Task;
        QVERIFY(f::isTaskItem(event));
        // Type and id are changed one at a time, so each condition is seen to refuse an event by
        // itself.
        event.type = CalendarEventType::Event;
        QVERIFY(!f::isTaskItem(event));
        event.type = CalendarEventType::Task;
        event.id = QStringLiteral("e1");
        QVERIFY(!f::isTaskItem(event));
    }

    void invitationSubtitlesKeepTheSeparator_data()
    {
        QTest::addColumn<QString>("invite");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("subtitle");
        // 15:00 UTC reads as 18:00, so the subtitle is in local time.
        QTest::newRow("full") << R"({"id":"i1","event":{"title":"Sync","startAt":"2026-03-03T15:00:00Z",
            "user":{"profile":{"firstName":"Kirill","lastName":"Zaytsev"}}}})"
                              << "Sync"
                              << "en"
                              << "Kirill Zaytsev · 03.03 18:00";
        QTest::newRow("Arabic") << R"({"id":"i1","event":{"title":"Sync","startAt":"2026-03-03T15:00:00Z",
            "user":{"profile":{"firstName":"Kirill","lastName":"Zaytsev"}}}})"
                                << "Sync"
                                << "ar" << QString::fromUtf8("Kirill Zaytsev · ٠٣.٠٣ ١٨:٠٠");
        // Neither name nor time is known. The separator still stands between the two empty halves.
        QTest::newRow("no event") << R"({"id":"i1"})"
                                  << ""
                                  << "en"
                                  << " · ";
        // The empty last name adds no second space before the separator.
        QTest::newRow("first name only") << R"({"event":{"startAt":"2026-03-03T15:00:00Z",
            "user":{"profile":{"firstName":"Kirill","lastName":""}}}})"
                                         << ""
                                         << "en"
                                         << "Kirill · 03.03 18:00";
        // "soon" is no time, so that half is empty while title and name are still shown.
        QTest::newRow("unreadable start") << R"({"event":{"title":"X","startAt":"soon",
            "user":{"profile":{"lastName":"Z"}}}})"
                                          << "X"
                                          << "en"
                                          << "Z · ";
    }
    void invitationSubtitlesKeepTheSeparator()
    {
        QFETCH(QString, invite);
        QFETCH(QString, title);
        QFETCH(QString, language);
        QFETCH(QString, subtitle);
        const QJsonObject object = json(invite.toUtf8().constData());
        QCOMPARE(f::inviteTitle(object), title);
        // The date and time stand in their own left-to-right run.
        QCOMPARE(withoutBidiControls(f::inviteSubtitle(object, language)), subtitle);
        // Exactly one such mark, around the date, and none when the expected subtitle ends in the
        // separator's blank because there is no date.
        QCOMPARE(f::inviteSubtitle(object, language).count(QChar(kLeftToRightIsolate)),
                 subtitle.endsWith(u' ') ? 0 : 1);
    }

    void storedRemindersSnapToTheOffers_data()
    {
        QTest::addColumn<int>("minutesBefore");
        QTest::addColumn<int>("snapped");
        QTest::newRow("15") << 15 << 15;
        QTest::newRow("30") << 30 << 30;
        QTest::newRow("60") << 60 << 60;
        QTest::newRow("5 becomes 15") << 5 << 15;
        // 45 lies as near to 60 as to 30, but there is no rounding to a neighbour: what is not on
        // offer becomes 15.
        QTest::newRow("45 becomes 15") << 45 << 15;
        // A negative number places the reminder ten minutes after the start.
        QTest::newRow("after the start becomes 15") << -10 << 15;
    }
    void storedRemindersSnapToTheOffers()
    {
        QFETCH(int, minutesBefore);
        QFETCH(int, snapped);
        const Instant start = *Instant::parse(QStringLiteral("2026-03-03T10:00:00Z"));
        // Minutes before the start become negative seconds: 15 gives -900, while -10 gives +600.
        QCOMPARE(f::snappedReminderMinutes(start, start.addSeconds(-60 * minutesBefore)), snapped);
    }

    void startAndEndRows_data()
    {
        QTest::addColumn<QTime>("now");
        QTest::addColumn<QTime>("start");
        QTest::addColumn<QTime>("end");
        QTest::addColumn<QTime>("endAfterStart");
        QTest::addColumn<int>("endDayShift");
        // 10:00 lies before 11:00, so the end stays, on the same day.
        QTest::newRow("an earlier start keeps the end")
            << QTime(9, 5) << QTime(10, 0) << QTime(11, 0) << QTime(11, 0) << 0;
        // 23:30 has passed 23:00, so the end becomes 00:30, which belongs to the next day: a shift
        // of 1.
        QTest::newRow("start reaches the end") << QTime(22, 10) << QTime(23, 30) << QTime(23, 0) << QTime(0, 30) << 1;
        // An equal start counts as having reached the end. The 23:40 in the first column checks
        // that the next whole hour wraps to 00:00.
        QTest::newRow("start equals the end") << QTime(23, 40) << QTime(12, 0) << QTime(12, 0) << QTime(13, 0) << 0;
    }
    void startAndEndRows()
    {
        QFETCH(QTime, now);
        QFETCH(QTime, start);
        QFETCH(QTime, end);
        QFETCH(QTime, endAfterStart);
        QFETCH(int, endDayShift);
        QCOMPARE(f::nextWholeHour(now), QTime((now.hour() + 1) % 24, 0));
        const std::optional<QTime> moved = f::endAfterStartChange(start, end);
        QCOMPARE(*moved, endAfterStart);
        const QDateTime startMoment(QDate(2026, 3, 3), start, Qt::LocalTime);
        // The two rules are chained as for an edited event: the adjusted clock time goes in, and
        // the moment with its date comes out.
        const QDateTime endMoment = f::endMoment(startMoment, *moved);
        // An end never lies before its start: past midnight it is the next day's.
        QVERIFY(endMoment > startMoment);
        QCOMPARE(endMoment.date(), QDate(2026, 3, 3).addDays(endDayShift));
        QCOMPARE(f::displayTime(startMoment), startMoment.toString(QStringLiteral("dd.MM HH:mm")));
    }

    void editorDescriptionComposition_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("saved");
        // A description of blanks counts as none, so the link is saved without a line break before
        // it.
        QTest::newRow("room link alone") << "  "
                                         << "https://zorva.id/room/abc"
                                         << "https://zorva.id/room/abc";
        // Both fields are trimmed before they are joined, and the link gets no label.
        QTest::newRow("text, then the link") << "Agenda "
                                             << " http://127.0.0.1:8846/room/abc"
                                             << "Agenda\nhttp://127.0.0.1:8846/room/abc";
        // A place that is not a link is saved with the label the caller put before it.
        QTest::newRow("plain place") << "Agenda"
                                     << "Office"
                                     << "Agenda\nLocation: Office";
        QTest::newRow("place alone") << ""
                                     << "Office"
                                     << "Location: Office";
        // The caller still passes "Location: " here. It must not be saved, because the location
        // itself is blank.
        QTest::newRow("nothing") << " "
                                 << " "
                                 << "";
    }
    void editorDescriptionComposition()
    {
        QFETCH(QString, description);
        QFETCH(QString, location);
        QFETCH(QString, saved);
        QCOMPARE(
            f::composedDescription(description, location, kLinks, QStringLiteral("Location: ") + location.trimmed()),
            saved);
    }

    void reopenedDescriptionsSplitTheLinkOff()
    {
        const QString stored = QStringLiteral("Agenda\nhttps://zorva.id/room/ab-1");
        // The way back from a saved description: the text without its link for one field, the link
        // for the other.
        QCOMPARE(kLinks.withoutLinks(stored).trimmed(), QStringLiteral("Agenda"));
        QCOMPARE(kLinks.firstLink(stored), QStringLiteral("https://zorva.id/room/ab-1"));
        // anyRoomCode() reads the code from a host that is not in the list, whereas the card's
        // link search accepts only known ones.
        QCOMPARE(CalendarRoomLinks::anyRoomCode(QStringLiteral("https://x.example/room/ab-1")), QStringLiteral("ab-1"));
        // New links are made on the local origin, not on the listed host.
        QCOMPARE(kLinks.linkFor(QStringLiteral("c0de")), QStringLiteral("http://127.0.0.1:8846/room/c0de"));
    }

    void previewTextShowsLocalTimeWithFraction()
    {
        // Three digits are milliseconds and three microseconds, so the text must show all six.
        // 15:00 UTC turns into 18:00 local.
        const Instant start = *Instant::parse(QStringLiteral("2026-03-03T15:00:00.123456Z"));
        QCOMPARE(f::eventPreviewText(start, QStringLiteral("Room 4")),
                 QStringLiteral("2026-03-03 18:00:00.123456\nRoom 4"));
        // Without microseconds the fraction stays at three digits, and without a description there
        // is no line break.
        QCOMPARE(f::eventPreviewText(*Instant::parse(QStringLiteral("2026-03-03T15:00:00Z")), std::nullopt),
                 QStringLiteral("2026-03-03 18:00:00.000"));
    }
};

// Runs the tests without a GUI application, so no display is needed. The include that follows
// brings in the meta-object code, which the class needs because it is declared in a source file.
QTEST_GUILESS_MAIN(CalendarFormatTest)
#include "calendar_format_test.moc"
