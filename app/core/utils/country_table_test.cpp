/*
 * Checks the country list from two sides: what a lookup returns for a code and a language, and how
 * the table itself is built. The lookup rows feed one comparison and cover letter case, fallback
 * to English, unknown codes and names whose exact spelling matters. The table test then walks the
 * rows for their form and uniqueness and pins the places where the order is easy to break.
 */
#include "app/core/utils/country_table.h"

#include <QSet>
#include <QTest>

using namespace zorva;

class CountryTableTest : public QObject {
    Q_OBJECT
private slots:
    void lookups_data();
    void lookups();
    void tableHasEveryCodeOnceInListOrder();
};

void CountryTableTest::lookups_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");
    QTest::newRow("lower-case code, English") << "de"
                                              << "en"
                                              << "Germany";
    QTest::newRow("Russian") << "DE"
                             << "ru" << QString::fromUtf8("Германия");
    // The code matches in any letter case but the language does not: "RU" is just another language
    // and gets the English name.
    QTest::newRow("language RU is not ru") << "DE"
                                           << "RU"
                                           << "Germany";
    QTest::newRow("unknown code as given") << "xx"
                                           << "en"
                                           << "xx";
    // The fallback returns the caller's own text, not an upper-cased "ZZ" left over from the
    // search.
    QTest::newRow("unknown code keeps its case") << "Zz"
                                                 << "ru"
                                                 << "Zz";
    QTest::newRow("empty code") << ""
                                << "en"
                                << "";
    QTest::newRow("other language") << "fr"
                                    << "de"
                                    << "France";
    // Names are compared character by character, so a typographic apostrophe in the table would
    // fail this row.
    QTest::newRow("CI plain apostrophe") << "CI"
                                         << "en" << QString::fromUtf8("Côte d'Ivoire");
    QTest::newRow("PG em dash") << "PG"
                                << "ru" << QString::fromUtf8("Папуа — Новая Гвинея");
    QTest::newRow("AE short") << "ae"
                              << "ru" << QString::fromUtf8("ОАЭ");
    QTest::newRow("VC") << "VC"
                        << "en"
                        << "Saint Vincent";
    QTest::newRow("VC ru") << "VC"
                           << "ru" << QString::fromUtf8("Сент-Винсент и Гренадины");
    QTest::newRow("CD") << "CD"
                        << "en"
                        << "Congo (DRC)";
    QTest::newRow("US ru") << "us"
                           << "ru" << QString::fromUtf8("США");
    QTest::newRow("ST") << "ST"
                        << "en" << QString::fromUtf8("São Tomé and Príncipe");
}

void CountryTableTest::lookups()
{
    QFETCH(QString, code);
    QFETCH(QString, language);
    QFETCH(QString, expected);
    // The expected text is wrapped in a filled optional: even an unknown code has to give a value,
    // and only a missing code gives none.
    QCOMPARE(countryName(code, language), std::optional<QString>(expected));
}

void CountryTableTest::tableHasEveryCodeOnceInListOrder()
{
    QVERIFY(!countryName(std::nullopt, QStringLiteral("en")).has_value());
    const auto& table = countryTable();
    QCOMPARE(table.size(), std::size_t(196));
    QSet<QString> codes;
    for (const auto& row : table) {
        const QString code = QString::fromLatin1(row.code);
        QCOMPARE(code.size(), 2);
        QCOMPARE(code, code.toUpper());
        codes.insert(code);
    }
    // A set drops repeats, so with 196 rows a single duplicated code would leave 195 here.
    QCOMPARE(codes.size(), 196);
    // The exceptions to alphabetical order.
    auto indexOf = [&](const char* code) {
        for (std::size_t i = 0; i < table.size(); ++i)
            if (qstrcmp(table[i].code, code) == 0)
                return int(i);
        // A missing code fails the comparisons below: as the left side, -1 can never equal an
        // index plus one, which is at least 0.
        return -1;
    };
    // Sorting names by character value would put "ô" after every ASCII letter and move Côte
    // d'Ivoire behind Croatia; the list keeps it between CR and HR.
    QCOMPARE(indexOf("CI"), indexOf("CR") + 1);
    QCOMPARE(indexOf("HR"), indexOf("CI") + 1);
    QCOMPARE(indexOf("KP"), indexOf("KI") + 1);
    QCOMPARE(indexOf("KR"), indexOf("KP") + 1);
    QCOMPARE(indexOf("KW"), indexOf("KR") + 1);
    // The same holds for "ã": São Tomé and Príncipe stays between SM and SA.
    QCOMPARE(indexOf("ST"), indexOf("SM") + 1);
    QCOMPARE(indexOf("SA"), indexOf("ST") + 1);
    QCOMPARE(QString::fromLatin1(table.front().code), QStringLiteral("AF"));
    QCOMPARE(QString::fromLatin1(table.back().code), QStringLiteral("ZW"));
}

QTEST_GUILESS_MAIN(CountryTableTest)
#include "country_table_test.moc"
