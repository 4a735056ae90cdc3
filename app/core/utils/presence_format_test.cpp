/*
 * Drives the presence label with fixed instants and zones, so no result depends on the machine's
 * clock. A small English table supplies the words for the boundary rows, which compare whole
 * sentences; another slot compares the label of describeLastSeen directly, and the last one uses
 * the app's own localization tables. The boundary times are built in Berlin time and handed over
 * in UTC, so the code under test has to convert them back before it looks at days.
 */
#include "app/core/utils/presence_format.h"

#include "app/l10n/app_localizations.h"

#include <QTest>

using namespace zorva;

namespace {

// English texts of the presence keys, in the shape of the localization table.
struct EnglishTexts {
    // With no localeName member in this struct, formatLastSeen drops its digit conversion at
    // compile time, so these texts keep ASCII digits.
    QString presenceOnline() const { return QStringLiteral("online"); }
    QString presenceLastSeenJustNow() const { return QStringLiteral("last seen just now"); }
    QString presenceLastSeenMinutesAgo(int minutes) const
    {
        return QStringLiteral("last seen %1 min ago").arg(minutes);
    }
    QString presenceLastSeenToday(const QString& time) const { return QStringLiteral("last seen today at ") + time; }
    QString presenceLastSeenYesterday(const QString& time) const
    {
        return QStringLiteral("last seen yesterday at ") + time;
    }
    QString presenceLastSeenOnDate(const QString& date) const { return QStringLiteral("last seen ") + date; }
    QString presenceLastSeenRecently() const { return QStringLiteral("last seen recently"); }
};

// Berlin is UTC+1 in March 2025: local midnight is 23:00 UTC.
const QTimeZone kZone("Europe/Berlin");

// A moment in March 2025, Berlin time. The days used here lie before the change to summer time on
// the 30th, so the offset stays at one hour.
QDateTime local(int day, int hour, int minute, int second = 0, int ms = 0)
{
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute, second, ms), kZone);
}

}  // namespace

class PresenceFormatTest : public QObject {
    Q_OBJECT
private slots:
    void lastSeenBoundaries_data();
    void lastSeenBoundaries();
    void onlineAndHiddenWinOverTime();
    void usesTheGivenZoneForDaysAndClockTimes();
    void speaksTheLocalizationTable();
};

void PresenceFormatTest::lastSeenBoundaries_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("lastSeen");
    QTest::addColumn<QString>("expected");
    const QDateTime noon = local(10, 12, 0);
    QTest::newRow("59 s") << noon << noon.addSecs(-59) << "last seen just now";
    // 59999 ms divides down to 59 whole seconds, still under the limit of 60.
    QTest::newRow("59.999 s") << noon << noon.addMSecs(-59999) << "last seen just now";
    QTest::newRow("60 s") << noon << noon.addSecs(-60) << "last seen 1 min ago";
    // 3599 s is 59 whole minutes; one second more leaves the minutes range, as the next row shows.
    QTest::newRow("59 min 59 s") << noon << noon.addSecs(-(59 * 60 + 59)) << "last seen 59 min ago";
    QTest::newRow("60 min") << noon << noon.addSecs(-3600) << "last seen today at 11:00";
    // The age is -3600 s, which passes the same under-60 test as a fresh one.
    QTest::newRow("in the future") << noon << noon.addSecs(3600) << "last seen just now";
    QTest::newRow("early today") << noon << local(10, 0, 5) << "last seen today at 00:05";
    // Two different dates, but at 40 minutes the age decides first; at 100 minutes, in the next
    // row, the dates do.
    QTest::newRow("before midnight, 40 min") << local(10, 0, 30) << local(9, 23, 50) << "last seen 40 min ago";
    QTest::newRow("before midnight, 100 min") << local(10, 1, 30) << local(9, 23, 50) << "last seen yesterday at 23:50";
    // 23 h 58 min old and still today, since past the first hour the date decides and not the age.
    QTest::newRow("just after midnight") << local(10, 23, 59) << local(10, 0, 1) << "last seen today at 00:01";
    QTest::newRow("yesterday morning") << local(10, 23, 59) << local(9, 0, 0) << "last seen yesterday at 00:00";
    // Just 24 h 11 min old, but 24 hours before now is 00:10 on the 6th, so the 5th no longer
    // counts as yesterday.
    QTest::newRow("day before yesterday, late") << local(7, 0, 10) << local(5, 23, 59) << "last seen 05.03.2025";
    QTest::newRow("day before yesterday, early") << local(7, 23, 0) << local(5, 0, 0) << "last seen 05.03.2025";
    QTest::newRow("last year") << local(7, 9, 0) << QDateTime(QDate(2024, 12, 31), QTime(9, 0), kZone)
                               << "last seen 31.12.2024";
}

void PresenceFormatTest::lastSeenBoundaries()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, lastSeen);
    QFETCH(QString, expected);
    // Offline and not hidden, so the time alone decides.
    const LastSeenInput input{false, lastSeen.toUTC(), false};
    QCOMPARE(formatLastSeen(input, EnglishTexts{}, now, kZone), expected);
}

void PresenceFormatTest::onlineAndHiddenWinOverTime()
{
    const QDateTime now = local(10, 12, 0);
    const QDateTime recent = now.addSecs(-30).toUTC();
    const EnglishTexts texts;
    // Online wins over hidden and over a time 30 seconds old.
    QCOMPARE(formatLastSeen({true, recent, true}, texts, now, kZone), QStringLiteral("online"));
    QCOMPARE(formatLastSeen({true, std::nullopt, false}, texts, now, kZone), QStringLiteral("online"));
    QCOMPARE(formatLastSeen({false, recent, true}, texts, now, kZone), QStringLiteral("last seen recently"));
    QCOMPARE(formatLastSeen({std::nullopt, std::nullopt, false}, texts, now, kZone),
             QStringLiteral("last seen recently"));
    // An unknown online state does not suppress a known time.
    QCOMPARE(formatLastSeen({std::nullopt, recent, false}, texts, now, kZone), QStringLiteral("last seen just now"));
}

void PresenceFormatTest::usesTheGivenZoneForDaysAndClockTimes()
{
    // 22:30 UTC on the 9th is 23:30 on the 9th in Berlin but 07:30 on the 10th in Tokyo.
    const QDateTime seen(QDate(2025, 3, 9), QTime(22, 30), QTimeZone::utc());
    // 09:00 UTC is 10:00 in Berlin and 18:00 in Tokyo, both on the 10th, so the two answers differ
    // through the local day and clock time of the last visit.
    const QDateTime now(QDate(2025, 3, 10), QTime(9, 0), QTimeZone::utc());
    QCOMPARE(describeLastSeen({false, seen, false}, now, kZone),
             (LastSeenLabel{LastSeenLabel::Kind::Yesterday, 0, QStringLiteral("23:30")}));
    QCOMPARE(describeLastSeen({false, seen, false}, now, QTimeZone("Asia/Tokyo")),
             (LastSeenLabel{LastSeenLabel::Kind::Today, 0, QStringLiteral("07:30")}));
}

void PresenceFormatTest::speaksTheLocalizationTable()
{
    const QDateTime now = local(10, 12, 0);
    const LastSeenInput fiveMinutes{false, now.addSecs(-5 * 60).toUTC(), false};
    const LastSeenInput yesterday{false, local(9, 8, 15).toUTC(), false};
    const auto en = createAppLocalizations(u"en");
    const auto ru = createAppLocalizations(u"ru");
    QCOMPARE(formatLastSeen(fiveMinutes, *en, now, kZone), QStringLiteral("last seen 5 min ago"));
    QCOMPARE(formatLastSeen(fiveMinutes, *ru, now, kZone), QString::fromUtf8("был(а) в сети 5 мин назад"));
    QCOMPARE(formatLastSeen(yesterday, *ru, now, kZone), QString::fromUtf8("был(а) в сети вчера в 08:15"));
    QCOMPARE(formatLastSeen({true, std::nullopt, false}, *ru, now, kZone), QString::fromUtf8("в сети"));
    // The clock time in the reader's digits.
    const auto ar = createAppLocalizations(u"ar");
    // Looks for the time alone, so the wording of the Arabic sentence is not pinned; on failure
    // the whole text is printed.
    QVERIFY2(formatLastSeen(yesterday, *ar, now, kZone).contains(QString::fromUtf8("٠٨:١٥")),
             qPrintable(formatLastSeen(yesterday, *ar, now, kZone)));
}

QTEST_GUILESS_MAIN(PresenceFormatTest)
#include "presence_format_test.moc"
