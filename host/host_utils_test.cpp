/*
 * Checks the host helpers for text conversion, command-line splitting, registry values and window
 * scaling against exact expected results. Qt Test runs the private slots; a slot whose name ends
 * in _data fills a table, and the slot of the same name without that ending runs once per row and
 * fetches its columns. The registry test also feeds the composed open command back through the
 * splitter, which ties the two helpers together. runHostUtilsTest is the entry that the test
 * program's main calls.
 */
#include "host/host_utils.h"

#include <QTest>

using namespace zorva::host;

namespace {

std::u16string u16(const QString& text) { return text.toStdU16String(); }

// Gives QCOMPARE a list type for which it can report the element that differs.
QStringList toQt(const std::vector<std::u16string>& list)
{
    QStringList out;
    for (const auto& item : list)
        out << QString::fromStdU16String(item);
    return out;
}

}  // namespace

class HostUtilsTest : public QObject {
    Q_OBJECT

private slots:
    void utf16ToUtf8Converts_data()
    {
        // The input is given as code unit numbers, so that rows can hold unpaired surrogates.
        QTest::addColumn<QList<ushort>>("units");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QList<ushort>{} << QByteArray();
        QTest::newRow("ascii") << QList<ushort>{'z', 'o', 'r', 'v', 'a'} << QByteArray("zorva");
        QTest::newRow("two-byte") << QList<ushort>{0x041F, 0x0440} << QByteArray("\xD0\x9F\xD1\x80");
        QTest::newRow("three-byte") << QList<ushort>{0x20AC} << QByteArray("\xE2\x82\xAC");
        QTest::newRow("surrogate pair") << QList<ushort>{0xD83D, 0xDE00} << QByteArray("\xF0\x9F\x98\x80");
        // A single bad unit empties the whole result: the valid letter before it is dropped too.
        QTest::newRow("lone high surrogate") << QList<ushort>{'a', 0xD83D} << QByteArray();
        QTest::newRow("high then letter") << QList<ushort>{0xD83D, 'a'} << QByteArray();
        QTest::newRow("lone low surrogate") << QList<ushort>{0xDE00, 'a'} << QByteArray();
        QTest::newRow("reversed pair") << QList<ushort>{0xDE00, 0xD83D} << QByteArray();
    }
    void utf16ToUtf8Converts()
    {
        QFETCH(QList<ushort>, units);
        QFETCH(QByteArray, expected);
        std::u16string text;
        for (ushort u : units)
            text += char16_t(u);
        QCOMPARE(QByteArray::fromStdString(utf16ToUtf8(text)), expected);
        // The pointer overload stops at the first zero unit, so both overloads agree only because
        // no row contains one.
        QCOMPARE(QByteArray::fromStdString(utf16ToUtf8(text.c_str())), expected);
    }

    void nullUtf16GivesEmpty() { QCOMPARE(utf16ToUtf8(static_cast<const char16_t*>(nullptr)), std::string()); }

    void commandLineSplitsLikeWindows_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("arguments");  // after the program name
        QTest::newRow("no arguments") << "zorvadesk.exe" << QStringList{};
        QTest::newRow("trailing blanks") << "zorvadesk.exe   " << QStringList{};
        QTest::newRow("link") << "zorvadesk.exe zorvaid://chat/42" << QStringList{"zorvaid://chat/42"};
        QTest::newRow("registered command")
            << "\"C:\\Program Files\\Zorva Desk\\zorvadesk.exe\" \"zorvaid://chat/42?x=1 2\""
            << QStringList{"zorvaid://chat/42?x=1 2"};
        // The backslash before the second quote does not escape it, since the program name knows
        // no escapes; the name ends there and b is the first argument.
        QTest::newRow("program name keeps backslashes") << "\"C:\\a\\\" b" << QStringList{"b"};
        QTest::newRow("blanks and tabs") << "p a  b\tc" << QStringList{"a", "b", "c"};
        QTest::newRow("quoted blank") << "p \"a b\" c" << QStringList{"a b", "c"};
        QTest::newRow("empty argument") << "p \"\" x" << QStringList{"", "x"};
        QTest::newRow("quotes inside") << "p a\"b c\"d" << QStringList{"ab cd"};
        // The line holds three backslashes before the quote: one backslash and a literal quote
        // remain.
        QTest::newRow("odd backslashes escape quote") << "p a\\\\\\\"b" << QStringList{"a\\\"b"};
        // The line holds four backslashes before the quote: two remain and the quote opens a
        // quoted part, which keeps the blank.
        QTest::newRow("even backslashes open quote") << "p a\\\\\\\\\"b c\"" << QStringList{"a\\\\b c"};
        QTest::newRow("backslashes alone") << "p C:\\dir\\\\file\\ x" << QStringList{"C:\\dir\\\\file\\", "x"};
        QTest::newRow("trailing backslashes") << "p a\\\\" << QStringList{"a\\\\"};
        // The quote after a closes the quoted part, and the one directly after it adds a literal
        // quote; b is then read outside quotes.
        QTest::newRow("doubled quote in quotes") << "p \"a\"\"b\"" << QStringList{"a\"b"};
        // The third quote of the opening run is literal and leaves quoting off, so the blank
        // between a and b separates two arguments.
        QTest::newRow("tripled quote") << "p \"\"\"a b\"\"\"" << QStringList{"\"a", "b\""};
        QTest::newRow("unclosed quote") << "p \"a b" << QStringList{"a b"};
    }
    void commandLineSplitsLikeWindows()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, arguments);
        auto all = splitCommandLine(u16(line));
        // Ends the test here when the list is empty, because erasing begin() of an empty vector is
        // undefined.
        QVERIFY(!all.empty());
        all.erase(all.begin());
        QCOMPARE(toQt(all), arguments);
    }

    void entryPointArgumentsAreUtf8AfterTheProgram()
    {
        std::u16string line = u"p zorvaid://chat/\u0439 ";
        line += char16_t(0xD800);
        line += u" last";
        const auto args = commandLineArgumentsUtf8(line);
        QCOMPARE(args.size(), size_t(3));
        QCOMPARE(args[0], std::string("zorvaid://chat/\xD0\xB9"));
        QCOMPARE(args[1], std::string());  // not valid UTF-16: passed on empty
        QCOMPARE(args[2], std::string("last"));
        // An empty line has no program name either, so the loop that skips the first entry must
        // cope with an empty list.
        QVERIFY(commandLineArgumentsUtf8(u"").empty());
    }

    void registryValuesHaveExactStringsAndSizes()
    {
        const std::u16string path = u"C:\\Program Files\\Zorva Desk\\zorvadesk.exe";
        const auto values = urlSchemeRegistryValues(path);
        QCOMPARE(values.size(), size_t(3));
        QCOMPARE(values[0].key, std::u16string(u"Software\\Classes\\zorvaid"));
        QCOMPARE(values[0].name, std::u16string());
        QCOMPARE(values[0].data, std::u16string(u"URL:Zorva ID Protocol"));
        // 21 characters and the terminating null make 22 units of two bytes each.
        QCOMPARE(values[0].byteSize(), size_t(44));
        QCOMPARE(values[1].name, std::u16string(u"URL Protocol"));
        QCOMPARE(values[1].data, std::u16string());
        // Empty data still stores its terminating null, one unit of two bytes.
        QCOMPARE(values[1].byteSize(), size_t(2));
        QCOMPARE(values[2].key, std::u16string(u"Software\\Classes\\zorvaid\\shell\\open\\command"));
        const std::u16string command = u"\"C:\\Program Files\\Zorva Desk\\zorvadesk.exe\" \"%1\"";
        QCOMPARE(values[2].data, command);
        QCOMPARE(values[2].byteSize(), (command.size() + 1) * 2);

        // The command, with a link put in place of %1, gives the link back as the one argument.
        std::u16string started = command;
        // The link contains a blank, so it comes back whole only if the command keeps the quotes
        // around %1.
        started.replace(started.find(u"%1"), 2, u"zorvaid://profile/a b");
        QCOMPARE(commandLineArgumentsUtf8(started), std::vector<std::string>{"zorvaid://profile/a b"});
    }

    void windowScalesWithMonitorDpi_data()
    {
        QTest::addColumn<uint>("dpi");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("96") << 96u << QRect(10, 10, 1280, 720);
        // The factor is 1.25, so the origin 10 becomes 12.5 and is cut to 12.
        QTest::newRow("120") << 120u << QRect(12, 12, 1600, 900);
        QTest::newRow("144") << 144u << QRect(15, 15, 1920, 1080);
        QTest::newRow("168 truncates") << 168u << QRect(17, 17, 2240, 1260);
        // A factor below one is cut the same way: 10 * 0.75 = 7.5 gives 7.
        QTest::newRow("72 truncates") << 72u << QRect(7, 7, 960, 540);
    }
    void windowScalesWithMonitorDpi()
    {
        QFETCH(uint, dpi);
        QFETCH(QRect, expected);
        const WindowRect r = scaleForDpi({10, 10, 1280, 720}, dpi);
        QCOMPARE(QRect(r.x, r.y, r.width, r.height), expected);
    }
};

// Returns zero when every test passed; main adds the results of the test classes into its exit
// code.
int runHostUtilsTest(int argc, char** argv)
{
    HostUtilsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "host_utils_test.moc"
