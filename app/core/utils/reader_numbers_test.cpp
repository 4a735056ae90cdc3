/*
 * Checks the reader functions in six languages with one fixed moment, then checks that the default
 * locale of the process has no influence. Each data row holds the texts expected for one language,
 * and the slot feeds the same inputs to all of them. Expected digits are written out in their own
 * script, so a fallback to ASCII shows up as a difference.
 */
#include "app/core/utils/reader_numbers.h"

#include <QTest>

using namespace zorva;

class ReaderNumbersTest : public QObject {
    Q_OBJECT
private slots:
    void writesInTheReadersDigits_data();
    void writesInTheReadersDigits();
    void followsTheAppLanguageNotTheSystems();
};

void ReaderNumbersTest::writesInTheReadersDigits_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("composed");
    // A 24-hour time keeps its two-digit hour in every language; a number is never grouped, or a
    // year would read "2,026"; a composed text keeps its own colon and slash.
    QTest::newRow("en") << "en"
                        << "09:05"
                        << "07.12.2026"
                        << "12345"
                        << "4:07 3/12";
    QTest::newRow("ru") << "ru"
                        << "09:05"
                        << "07.12.2026"
                        << "12345"
                        << "4:07 3/12";
    QTest::newRow("ar") << "ar" << QString::fromUtf8("٠٩:٠٥") << QString::fromUtf8("٠٧.١٢.٢٠٢٦")
                        << QString::fromUtf8("١٢٣٤٥") << QString::fromUtf8("٤:٠٧ ٣/١٢");
    // Persian digits start at U+06F0 and the Arabic ones above at U+0660, so the two rows differ
    // even where the digits look alike.
    QTest::newRow("fa") << "fa" << QString::fromUtf8("۰۹:۰۵") << QString::fromUtf8("۰۷.۱۲.۲۰۲۶")
                        << QString::fromUtf8("۱۲۳۴۵") << QString::fromUtf8("۴:۰۷ ۳/۱۲");
    QTest::newRow("bn") << "bn" << QString::fromUtf8("০৯:০৫") << QString::fromUtf8("০৭.১২.২০২৬")
                        << QString::fromUtf8("১২৩৪৫") << QString::fromUtf8("৪:০৭ ৩/১২");
    // Urdu is written right to left with Latin digits.
    QTest::newRow("ur") << "ur"
                        << "09:05"
                        << "07.12.2026"
                        << "12345"
                        << "4:07 3/12";
}

void ReaderNumbersTest::writesInTheReadersDigits()
{
    QFETCH(QString, language);
    QFETCH(QString, time);
    QFETCH(QString, date);
    QFETCH(QString, number);
    QFETCH(QString, composed);
    // Day 7, hour 9 and minute 5 have one digit each, so the leading zeros of the patterns are
    // tested too.
    const QDateTime moment(QDate(2026, 12, 7), QTime(9, 5));
    QCOMPARE(readerDateTime(moment, u"HH:mm", language), time);
    QCOMPARE(readerTime(moment.time(), u"HH:mm", language), time);
    QCOMPARE(readerDate(moment.date(), u"dd.MM.yyyy", language), date);
    // The same pattern has to read the same from a QDateTime as from a QDate.
    QCOMPARE(readerDateTime(moment, u"dd.MM.yyyy", language), date);
    // Five digits are enough for a group separator to show if it were not omitted.
    QCOMPARE(readerNumber(12345, language), number);
    QCOMPARE(readerDigits(QStringLiteral("4:07 3/12"), language), composed);
}

void ReaderNumbersTest::followsTheAppLanguageNotTheSystems()
{
    // A machine set up in Arabic showing the app in English writes Latin digits, and the reverse.
    const QLocale before;
    // In both halves the default locale is set against the language that is asked for.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    QCOMPARE(readerNumber(2026, QStringLiteral("en")), QStringLiteral("2026"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(readerNumber(2026, QStringLiteral("ar")), QString::fromUtf8("٢٠٢٦"));
    // The default locale is process-wide, so it is put back for whatever runs next.
    QLocale::setDefault(before);
}

QTEST_GUILESS_MAIN(ReaderNumbersTest)
#include "reader_numbers_test.moc"
