/*
 * Checks the call history labels against fixed expected texts, mostly as tables of rows: QtTest
 * runs each "_data" slot first, then its namesake once per row. Rows with a language build that
 * table and pass it in; the date and position checks need none and expect English words or bare
 * digits. Where two labels follow different rules, one row holds both expected texts side by side,
 * so a change that merges the rules shows up as a failure. Dates are built in the machine's local
 * time, the zone in which the labels read them.
 */
#include "app/features/call_history/presentation/call_history_labels.h"
#include "app/l10n/app_localizations.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTest>

#include <memory>

using namespace zorva;
using namespace zorva::call_labels;

namespace {

// Without an explicit zone QDateTime means local time, so the hour given here is the hour the
// label shows.
QDateTime local(int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); }

}  // namespace

class CallHistoryLabelsTest : public QObject {
    Q_OBJECT
private slots:
    // Lengths and counts in the reader's language; without a table they are English.
    void durations_data()
    {
        QTest::addColumn<QString>("language");  // empty: no table
        // The type has to match the streamed values exactly, hence qint64(45) in the rows: a plain
        // 45 is an int, which QtTest rejects for this column.
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("callLength");       // the history card and the call details
        QTest::addColumn<QString>("recordingLength");  // the recordings
        QTest::addColumn<QString>("minutes");          // the summary card
        // 45 / 60 is 0 whole minutes: the call length leaves them out, the recording length shows
        // the 0.
        QTest::newRow("ru 45 s") << "ru" << qint64(45) << "45с"
                                 << "0м 45с"
                                 << "0 мин";
        QTest::newRow("ru 60 s") << "ru" << qint64(60) << "1м 00с"
                                 << "1м 00с"
                                 << "1 мин";
        QTest::newRow("ru 187 s") << "ru" << qint64(187) << "3м 07с"
                                  << "3м 07с"
                                  << "3 мин";
        // The last second before the hours form: 3599 / 60 is 59, still under 60.
        QTest::newRow("ru 3599 s") << "ru" << qint64(3599) << "59м 59с"
                                   << "59м 59с"
                                   << "59 мин";
        // 65 minutes split into 1 and 5 for the lengths, while the summary card keeps all 65.
        QTest::newRow("ru 3900 s") << "ru" << qint64(3900) << "1ч 05м"
                                   << "1ч 05м"
                                   << "65 мин";
        // The last second at which the two length forms differ.
        QTest::newRow("en 59 s") << "en" << qint64(59) << "59s"
                                 << "0m 59s"
                                 << "0 min";
        QTest::newRow("en 187 s") << "en" << qint64(187) << "3m 07s"
                                  << "3m 07s"
                                  << "3 min";
        QTest::newRow("en 3600 s") << "en" << qint64(3600) << "1h 00m"
                                   << "1h 00m"
                                   << "60 min";
        // A length in the reader's digits; the table's own counts keep the digits it writes.
        QTest::newRow("ar 187 s") << "ar" << qint64(187) << "٣ د ٠٧ ث"
                                  << "٣ د ٠٧ ث"
                                  << "3 د";
        // The conversion runs over the finished label, so the lone 0 minutes of the recording
        // length changes its digit too.
        QTest::newRow("fa 45 s") << "fa" << qint64(45) << "۴۵ ث"
                                 << "۰ د ۴۵ ث"
                                 << "0 دقیقه";
        QTest::newRow("no table") << "" << qint64(900) << "15m 00s"
                                  << "15m 00s"
                                  << "15 min";
    }
    void durations()
    {
        QFETCH(QString, language);
        QFETCH(qint64, seconds);
        QFETCH(QString, callLength);
        QFETCH(QString, recordingLength);
        QFETCH(QString, minutes);
        // Owned by this row's run; the labels borrow the pointer, so the table must live until the
        // last comparison.
        const std::unique_ptr<AppLocalizations> table = createAppLocalizations(language);
        QCOMPARE(fmtDuration(seconds, table.get()), callLength);
        QCOMPARE(formatDuration(seconds, table.get()), recordingLength);
        QCOMPARE(minutesLabel(seconds, table.get()), minutes);
    }

    void taskCounts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("shown");
        QTest::newRow("en one") << "en" << qint64(1) << "1 task";
        QTest::newRow("en two") << "en" << qint64(2) << "2 tasks";
        // Russian chooses by the last digits: 21 ends in 1 without being 11, so it takes the
        // singular form.
        QTest::newRow("ru one") << "ru" << qint64(21) << "21 задача";
        QTest::newRow("ru few") << "ru" << qint64(2) << "2 задачи";
        QTest::newRow("ru many") << "ru" << qint64(5) << "5 задач";
        // 12 ends in 2 like the "few" row, but 12 to 14 take the "many" form; a rule that looked
        // at the last digit alone would fail here.
        QTest::newRow("ru teens") << "ru" << qint64(12) << "12 задач";
    }
    void taskCounts()
    {
        QFETCH(QString, language);
        QFETCH(qint64, count);
        QFETCH(QString, shown);
        const std::unique_ptr<AppLocalizations> table = createAppLocalizations(language);
        QCOMPARE(tasksLabel(count, table.get()), shown);
    }

    void positions()
    {
        QCOMPARE(fmtPosition(0), QStringLiteral("00:00"));
        // One millisecond short of a minute must not round up to 01:00.
        QCOMPARE(fmtPosition(59999), QStringLiteral("00:59"));
        QCOMPARE(fmtPosition((3600 + 5 * 60 + 3) * 1000), QStringLiteral("05:03"));  // hours dropped
    }

    void dates_data()
    {
        QTest::addColumn<QDateTime>("timeOfDay");
        QTest::addColumn<QDateTime>("nowOfDay");
        QTest::addColumn<QString>("callDate");       // yesterday = the date of now − 86,400 s
        QTest::addColumn<QString>("recordingDate");  // compares the day of the month only
        QTest::newRow("today") << local(2026, 3, 7, 9, 5) << local(2026, 3, 7, 18, 0) << QStringLiteral("Today, 09:05")
                               << QStringLiteral("Today, 09:05");
        // Two minutes apart, so 0 whole days, yet the days of the month differ by 7 - 6 = 1.
        QTest::newRow("yesterday 23:59 seen at 00:01")
            << local(2026, 3, 6, 23, 59) << local(2026, 3, 7, 0, 1) << QStringLiteral("Yesterday, 23:59")
            << QStringLiteral("Yesterday, 23:59");
        // Shows where the rules part. Now minus 86,400 s is 31 January 00:30, the call's own date,
        // so the call reads as yesterday; for the recording 1 - 31 is -30 and not 1, so it gets
        // the full date.
        QTest::newRow("31 January seen on 1 February")
            << local(2026, 1, 31, 23, 50) << local(2026, 2, 1, 0, 30) << QStringLiteral("Yesterday, 23:50")
            << QStringLiteral("31.01.2026, 23:50");
        // Five minutes short of seven days, so 6 whole days: too many for either short form.
        QTest::newRow("a week ago") << local(2026, 3, 7, 9, 5) << local(2026, 3, 14, 9, 0)
                                    << QStringLiteral("07.03.2026, 09:05") << QStringLiteral("07.03.2026, 09:05");
        // A time 11 hours after now: the difference truncates to 0 days and the date is the same,
        // so both labels say today.
        QTest::newRow("later today") << local(2026, 3, 7, 20, 0) << local(2026, 3, 7, 9, 0)
                                     << QStringLiteral("Today, 20:00") << QStringLiteral("Today, 20:00");
    }
    void dates()
    {
        QFETCH(QDateTime, timeOfDay);
        QFETCH(QDateTime, nowOfDay);
        const Instant time = Instant::fromDateTime(timeOfDay);
        const Instant now = Instant::fromDateTime(nowOfDay);
        QFETCH(QString, callDate);
        QFETCH(QString, recordingDate);
        QCOMPARE(fmtDate(time, now, nullptr), callDate);
        QCOMPARE(formatDate(time, now, nullptr), recordingDate);
    }

    void unreadableTimesAreNow()
    {
        const Instant now = Instant::fromDateTime(local(2026, 3, 7, 9, 5));
        // A text that is no time, a number and a JSON null: each must come back as `now`, which
        // the label then shows as today at 09:05.
        for (const QJsonValue& v : {QJsonValue(QStringLiteral("yesterday")), QJsonValue(12), QJsonValue()}) {
            const Instant t = timeOf(QJsonObject{{QStringLiteral("startedAt"), v}}, QStringLiteral("startedAt"), now);
            QCOMPARE(fmtDate(t, now, nullptr), QStringLiteral("Today, 09:05"));
        }
        // The day 5 stays a single digit while the month is padded to "03".
        QCOMPARE(summaryCardDate(Instant::fromDateTime(local(2026, 3, 5, 14, 7))), QStringLiteral("5.03 14:07"));
    }

    void cuts_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("shown");
        QTest::newRow("120 of 120") << 120 << 120 << 120;
        // One unit over the limit already cuts: 120 kept and 3 dots make 123, longer than the text
        // was.
        QTest::newRow("121 of 120") << 121 << 120 << 123;
        QTest::newRow("200 of 200") << 200 << 200 << 200;
        QTest::newRow("201 of 200") << 201 << 200 << 203;
    }
    // The text is length - 2 letters and an emoji of two code units, so its size is exactly
    // `length`.
    void cuts()
    {
        QFETCH(int, length);
        QFETCH(int, limit);
        QFETCH(int, shown);
        // Code units, not characters: an emoji counts twice.
        const QString text = QString(length - 2, QLatin1Char('a')) + QString::fromUtf8("😀");
        const QString cut = cutToCodeUnits(text, limit);
        QCOMPARE(cut.size(), shown);
        QCOMPARE(cut.endsWith(QStringLiteral("...")), length > limit);
    }

    void speeds()
    {
        QCOMPARE(nextSpeed(1.0), 1.5);
        QCOMPARE(nextSpeed(1.5), 2.0);
        QCOMPARE(nextSpeed(2.0), 1.0);
        // A speed outside the cycle goes back to 1 instead of to the nearest step.
        QCOMPARE(nextSpeed(1.25), 1.0);
        QCOMPARE(speedLabel(1.0), QStringLiteral("1x"));
        QCOMPARE(speedLabel(1.5), QStringLiteral("1.5x"));
        QCOMPARE(speedLabel(2.0), QStringLiteral("2x"));
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QStringLiteral("http://h/__files__/rec/abc") << QStringLiteral("zorva_rec_7_abc.mp3");
        // The query is not part of the path, so "?x=1" disappears; the dot in "b.ogg" keeps ".mp3"
        // from being added.
        QTest::newRow("with a dot") << QStringLiteral("https://h/a/b.ogg?x=1") << QStringLiteral("zorva_rec_7_b.ogg");
        QTest::newRow("no path") << QStringLiteral("https://h") << QStringLiteral("zorva_rec_7_recording.mp3");
        QTest::newRow("root") << QStringLiteral("https://h/") << QStringLiteral("zorva_rec_7_recording.mp3");
        // The path is "/a/", neither empty nor "/", so the fallback name is not used: the segment
        // after the last slash is empty and only the extension remains.
        QTest::newRow("trailing slash") << QStringLiteral("https://h/a/") << QStringLiteral("zorva_rec_7_.mp3");
        // The encoded slashes do not split the path, so the segment decodes to "../../etc".
        // Slashes become "_" first, giving ".._.._etc", then each ".." does, giving "____etc"; the
        // fifth underscore in the result belongs to the prefix.
        QTest::newRow("encoded climb") << QStringLiteral("https://h/a/%2E%2E%2F%2E%2E%2Fetc")
                                       << QStringLiteral("zorva_rec_7_____etc.mp3");
        // %5C decodes to a backslash and %0A to a line feed; each becomes one "_".
        QTest::newRow("backslash and control")
            << QStringLiteral("https://h/a%5Cb%0A.mp3") << QStringLiteral("zorva_rec_7_a_b_.mp3");
    }
    void fileNames()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(recordingFileName(QUrl(url), 7), name);
    }

    void longFileNamesAreCut()
    {
        // The segment has 504 characters. ".mp3" is set aside, 96 x's are kept and the two make
        // 100; the prefix adds 12 more.
        const QString name = recordingFileName(
            QUrl(QStringLiteral("https://h/") + QString(500, QLatin1Char('x')) + QStringLiteral(".mp3")), 7);
        QCOMPARE(name.size(), QStringLiteral("zorva_rec_7_").size() + kMaxRecordingNameLength);
        QVERIFY(name.endsWith(QStringLiteral("x.mp3")));
    }

    void fieldsOfAnotherTypeReadAsAbsent()
    {
        // "n" and "b" hold texts that look like a number and a truth value: the readers must go by
        // the JSON type and not convert them.
        const QJsonObject o{{QStringLiteral("n"), QStringLiteral("5")},
                            {QStringLiteral("f"), 2.5},
                            {QStringLiteral("t"), 3},
                            {QStringLiteral("b"), QStringLiteral("true")},
                            {QStringLiteral("participants"),
                             QJsonArray{QStringLiteral("Anna"), 7, QJsonObject{},
                                        QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Boris")}}}}};
        QVERIFY(!intOf(o, QStringLiteral("n")));
        QVERIFY(!intOf(o, QStringLiteral("f")));
        QCOMPARE(textOf(o, QStringLiteral("t")), QString());
        QVERIFY(!boolOf(o, QStringLiteral("b")));
        QVERIFY(!objectOf(o, QStringLiteral("n")));
        // 7 reads as text without a decimal part, the empty object gives no text and leaves no
        // stray comma, and Boris comes from "displayName".
        QCOMPARE(participantsText(o), QStringLiteral("Anna, 7, Boris"));
    }
};

// Supplies main(). The include below it brings in moc's output, which a Q_OBJECT class declared in
// a .cpp file needs in the same file.
QTEST_MAIN(CallHistoryLabelsTest)
#include "call_history_labels_test.moc"
