/*
 * Feeds sample descriptions through the parser and the display name together, so each row pins
 * both the visible text and the kind of machine. Further checks cover a missing description, a
 * second language and the glyphs. The rows also guard the order of the token tables, since many
 * agents contain tokens of several programs or systems.
 */
#include "app/core/widgets/device_name.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/locale_lookup.h"

#include <QTest>

using namespace zorva;
using Kind = DeviceDescription::Kind;

class DeviceNameTest : public QObject {
    Q_OBJECT
private slots:
    // What the server keeps of a device is shown the way people name it, never as a raw agent.
    void namesAndKinds_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("english");
        // The enum travels through the table as a plain int and is compared as one.
        QTest::addColumn<int>("kind");
        QTest::newRow("chrome on windows")
            << "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/120.0.0.0 Safari/537.36"
            << "Chrome on Windows" << int(Kind::Desktop);
        // The agent holds "Chrome/" and "Safari/" as well; "Edg/" wins because it stands earlier
        // in the program table.
        QTest::newRow("edge is not chrome")
            << "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.91"
            << "Edge on Windows" << int(Kind::Desktop);
        // "Version/" leads to Safari, and the name is kept because "Safari/" is present too.
        QTest::newRow("safari on a mac")
            << "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_2) AppleWebKit/605.1.15 (KHTML, like Gecko) "
               "Version/17.2 Safari/605.1.15"
            << "Safari on macOS" << int(Kind::Laptop);
        QTest::newRow("firefox on linux") << "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0"
                                          << "Firefox on Linux" << int(Kind::Desktop);
        // "Linux" comes first in the text, but "Android" comes first in the system table. "Mobile"
        // keeps the kind at Phone.
        QTest::newRow("chrome on a phone")
            << "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/120.0.6099.144 Mobile Safari/537.36"
            << "Chrome on Android" << int(Kind::Phone);
        // The same kind of agent without "Mobile" becomes a tablet.
        QTest::newRow("android tablet") << "Mozilla/5.0 (Linux; Android 13; SM-X700) AppleWebKit/537.36 (KHTML, "
                                           "like Gecko) Chrome/120.0 Safari/537.36"
                                        << "Chrome on Android" << int(Kind::Tablet);
        // "like Mac OS X" would give macOS if "iPhone" were not tried before it.
        QTest::newRow("iphone") << "Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 "
                                   "(KHTML, like Gecko) Version/17.2 Mobile/15E148 Safari/604.1"
                                << "Safari on iOS" << int(Kind::Phone);
        QTest::newRow("this program") << "ZorvaDesk/1.0.0 (X11; Linux x86_64)"
                                      << "Zorva Desk on Linux" << int(Kind::Desktop);
        QTest::newRow("this program on windows") << "ZorvaDesk/1.0.0 (Windows NT 10.0)"
                                                 << "Zorva Desk on Windows" << int(Kind::Desktop);
        // No system token is found, so the program stands alone. The kind stays unknown because
        // everyday words are only searched in typed names.
        QTest::newRow("the phone app") << "Dart/3.2 (dart:io)"
                                       << "Zorva ID" << int(Kind::Unknown);
        // It has the form of an agent but contains no known token, so the raw text is not shown.
        QTest::newRow("bare agent names nothing") << "Mozilla/5.0"
                                                  << "Unknown device" << int(Kind::Unknown);
        // Not in the form of an agent, so the text stands; "laptop" still sets the kind.
        QTest::newRow("typed name stands") << "Anna's work laptop"
                                           << "Anna's work laptop" << int(Kind::Laptop);
        QTest::newRow("typed phone") << "Pixel 7"
                                     << "Pixel 7" << int(Kind::Phone);
        // The display name trims this to nothing, while the parser gets the spaces as they are and
        // finds no kind.
        QTest::newRow("empty") << "  "
                               << "Unknown device" << int(Kind::Unknown);
    }

    void namesAndKinds()
    {
        QFETCH(QString, description);
        QFETCH(QString, english);
        QFETCH(int, kind);
        const std::unique_ptr<AppLocalizations> en = lookupAppLocalizations(u"en");
        QCOMPARE(deviceDisplayName(description, *en), english);
        QCOMPARE(int(DeviceDescription::of(description).kind), kind);
    }

    void noneIsUnknownAndNamesFollowTheLanguage()
    {
        const std::unique_ptr<AppLocalizations> en = lookupAppLocalizations(u"en");
        QCOMPARE(deviceDisplayName(std::nullopt, *en), QStringLiteral("Unknown device"));
        const std::unique_ptr<AppLocalizations> de = lookupAppLocalizations(u"de");
        // The sentence around the names comes from the language; the program and system names stay
        // the same.
        QCOMPARE(deviceDisplayName(QStringLiteral("ZorvaDesk/1.0 (Windows NT 10.0)"), *de),
                 QStringLiteral("Zorva Desk unter Windows"));
        QVERIFY(deviceKindGlyph(Kind::Desktop) != deviceKindGlyph(Kind::Phone));
    }
};

// Only strings are handled, so no GUI application, and with it no display, is needed.
QTEST_GUILESS_MAIN(DeviceNameTest)
#include "device_name_test.moc"
