/*
 * Checks the registration from two sides: the static text builders are compared with exact
 * strings, and whole registrations run against temporary data and config folders, so that the
 * user's own files are not written. A slot whose name ends in _data fills a table, and Qt Test
 * then calls the slot without that ending once for each row, where QFETCH reads the columns by
 * name.
 */
#include "host/url_scheme_registration.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using zorva::host::UrlSchemeRegistration;

namespace {

// A missing or unreadable file gives an empty string, so a check for expected text fails on it
// without a separate test.
QString readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The folders above the path are made first, since a test seeds mimeapps.list in a config home
// that does not exist yet.
void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

}  // namespace

class UrlSchemeRegistrationTest : public QObject {
    Q_OBJECT

private slots:
    void execQuotesTheProgramPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/opt/zorva/zorvadesk"
                               << R"("/opt/zorva/zorvadesk")";
        QTest::newRow("spaces") << "/home/a b/Zorva Desk/zorvadesk"
                                << R"("/home/a b/Zorva Desk/zorvadesk")";
        // Each quote, dollar sign and backtick gains two backslashes: one escapes it inside the
        // quoted argument, the other carries that backslash through the string value.
        QTest::newRow("shell characters") << R"(/x/"q"/$HOME/`cmd`)"
                                          << R"("/x/\\"q\\"/\\$HOME/\\`cmd\\`")";
        // One backslash becomes four: two for the quoted argument, each doubled again for the
        // string value.
        QTest::newRow("backslash") << R"(/x\y)"
                                   << R"("/x\\\\y")";
        // The path's own %u must not be read as the field code for the link, so its percent sign
        // is doubled.
        QTest::newRow("percent") << "/x/100%u"
                                 << R"("/x/100%%u")";
    }
    void execQuotesTheProgramPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        QCOMPARE(UrlSchemeRegistration::execArgument(path), exec);
        // The newlines at both ends pin a whole line. The field code has to stand outside the
        // quotes.
        QVERIFY(UrlSchemeRegistration::desktopEntry(path).contains("\nExec=" + exec + " %u\n"));
    }

    void desktopEntryDeclaresTheScheme()
    {
        const QString entry = UrlSchemeRegistration::desktopEntry("/opt/zorvadesk");
        QVERIFY(entry.startsWith("[Desktop Entry]\n"));
        QVERIFY(entry.contains("\nType=Application\n"));
        QVERIFY(entry.contains("\nMimeType=x-scheme-handler/zorvaid;\n"));
    }

    // Both entries as the desktop's own checker reads them, for program paths that need quoting.
    void entriesPassTheDesktopChecker_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("plain") << "/opt/zorvadesk";
        // Holds each character that execArgument() treats specially, apart from the backslash.
        QTest::newRow("spaces and shell characters") << R"(/home/a b/"x"/$y/`z`/100%/zorvadesk)";
    }
    void entriesPassTheDesktopChecker()
    {
        QFETCH(QString, program);
        const QString checker = QStandardPaths::findExecutable("desktop-file-validate");
        // A missing checker fails the test instead of skipping it, so a machine without the tool
        // cannot pass unnoticed.
        if (checker.isEmpty())
            QFAIL("desktop-file-validate is missing (desktop-file-utils; scripts/install-deps.sh installs it)");
        QTemporaryDir dir;
        UrlSchemeRegistration registration(dir.filePath("data"), dir.filePath("config"));
        QVERIFY2(registration.registerProgram(program), qPrintable(registration.errorString()));
        // The hidden link entry and the visible opener entry are separate files, so each gets its
        // own run of the checker.
        for (const QString& entry : {registration.desktopEntryPath(), registration.openerEntryPath()}) {
            QProcess check;
            check.start(checker, {entry});
            QVERIFY(check.waitForFinished(30000));
            // Both output streams are gathered so that the checker's own words become the failure
            // message. Remarks without the word "error" pass when the exit code is 0.
            const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
            QVERIFY2(check.exitCode() == 0 && !said.contains("error"), said.constData());
        }
        const QString opener = readFile(registration.openerEntryPath());
        // execArgument() is compared with literal strings in the quoting test, so it can build the
        // expected value here.
        QVERIFY(opener.contains("\nExec=" + UrlSchemeRegistration::execArgument(program) + " %F\n"));
        QVERIFY(opener.contains("image/png;") && opener.contains("application/pdf;"));
        // NoDisplay belongs to the link entry alone; here it would hide the program from menus.
        QVERIFY(!opener.contains("NoDisplay"));
        // Offered in "Open with", the default for none of the file types.
        QCOMPARE(readFile(registration.mimeAppsPath()),
                 QString("[Default Applications]\nx-scheme-handler/zorvaid=zorvadesk-zorvaid.desktop;\n"));
    }

    void mimeAppsKeepsOtherLines_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("expected");
        const QString entry = "x-scheme-handler/zorvaid=zorvadesk-zorvaid.desktop;";
        // registerProgram() passes empty text when there is no mimeapps.list yet.
        QTest::newRow("no file") << ""
                                 << "[Default Applications]\n" + entry + "\n";
        QTest::newRow("other section only")
            << "[Added Associations]\ntext/plain=gedit.desktop;\n"
            << "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n" + entry + "\n";
        // The entry goes right after text/html and ahead of the blank line, which keeps parting
        // the two sections.
        QTest::newRow("added to section")
            << "[Default Applications]\ntext/html=firefox.desktop\n\n[Removed Associations]\nx=y\n"
            << "[Default Applications]\ntext/html=firefox.desktop\n" + entry + "\n\n[Removed Associations]\nx=y\n";
        // The old.desktop line is replaced where it stands, before a=b; the second one is found
        // despite the spaces around its equals sign and removed.
        QTest::newRow("replaced, duplicates dropped, comments kept")
            << "# mine\n[Default Applications]\nx-scheme-handler/zorvaid=old.desktop\na=b\nx-scheme-handler/zorvaid = "
               "other.desktop\n"
            << "# mine\n[Default Applications]\n" + entry + "\na=b\n";
        // The last line gets its missing newline, so the new entry does not run into a=b.
        QTest::newRow("no final newline") << "[Default Applications]\na=b"
                                          << "[Default Applications]\na=b\n" + entry + "\n";
        // This key only begins with the scheme's key; matching by prefix would overwrite another
        // program's line.
        QTest::newRow("similar key untouched")
            << "[Default Applications]\nx-scheme-handler/zorvaidx=a.desktop\n"
            << "[Default Applications]\nx-scheme-handler/zorvaidx=a.desktop\n" + entry + "\n";
    }
    void mimeAppsKeepsOtherLines()
    {
        QFETCH(QString, existing);
        QFETCH(QString, expected);
        QCOMPARE(UrlSchemeRegistration::withDefaultHandler(existing, "zorvadesk-zorvaid.desktop"), expected);
    }

    void registersIntoTheXdgHomes()
    {
        QTemporaryDir dir;
        const QString dataHome = dir.filePath("data");
        const QString configHome = dir.filePath("config");
        // An existing default makes the registration merge with a file instead of starting a new
        // one.
        writeFile(configHome + "/mimeapps.list", "[Default Applications]\ntext/html=firefox.desktop\n");
        UrlSchemeRegistration registration(dataHome, configHome);
        QVERIFY2(registration.registerProgram("/opt/Zorva Desk/zorvadesk"), qPrintable(registration.errorString()));
        QCOMPARE(registration.desktopEntryPath(), dataHome + "/applications/zorvadesk-zorvaid.desktop");
        QVERIFY(readFile(registration.desktopEntryPath()).contains(R"(Exec="/opt/Zorva Desk/zorvadesk" %u)"));
        QCOMPARE(readFile(configHome + "/mimeapps.list"),
                 QString("[Default Applications]\ntext/html=firefox.desktop\n"
                         "x-scheme-handler/zorvaid=zorvadesk-zorvaid.desktop;\n"));

        // Every start writes again and changes nothing further.
        QVERIFY(registration.registerProgram("/opt/Zorva Desk/zorvadesk"));
        // One entry line holds the word twice, in the key and in the desktop file's name; a
        // duplicate line would make it 4.
        QCOMPARE(readFile(configHome + "/mimeapps.list").count("zorvaid"), 2);
        QCOMPARE(QDir(configHome).entryList(QDir::Files), QStringList{"mimeapps.list"});  // no temporary files left
    }

    void followsXdgEnvironment()
    {
        // The absolute value is used as it stands, while the relative one gives way to ~/.config.
        // Only paths are compared, so nothing is written to either place.
        qputenv("XDG_DATA_HOME", "/tmp/zd-data");
        qputenv("XDG_CONFIG_HOME", "relative/ignored");
        const auto registration = UrlSchemeRegistration::fromEnvironment();
        QCOMPARE(registration.desktopEntryPath(), QString("/tmp/zd-data/applications/zorvadesk-zorvaid.desktop"));
        QCOMPARE(registration.mimeAppsPath(), QDir::homePath() + "/.config/mimeapps.list");
        // The variables belong to the whole process, so tests that run later would see them too.
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }

    void failuresAreReported_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("dataHomeIsFile");
        // A plain file takes the place of the data folder, so creating "applications" below it
        // fails at the first write.
        QTest::newRow("unwritable data home") << "/opt/zorvadesk" << true;
        // Written out, the text after the newline would be a second Exec line; the path is refused
        // before any file is touched.
        QTest::newRow("newline in program path") << "/opt/zorva\nExec=evil" << false;
    }
    void failuresAreReported()
    {
        QFETCH(QString, program);
        QFETCH(bool, dataHomeIsFile);
        QTemporaryDir dir;
        if (dataHomeIsFile)
            writeFile(dir.filePath("data"), "not a directory");
        UrlSchemeRegistration registration(dir.filePath("data"), dir.filePath("config"));
        QVERIFY(!registration.registerProgram(program));
        QVERIFY(!registration.errorString().isEmpty());
        // Both rows fail before the merge, so no default may name an entry that was not written.
        QVERIFY(!QFile::exists(dir.filePath("config/mimeapps.list")));
    }
};

// qExec gives 0 when every test passed, so the result can serve as an exit code.
int runUrlSchemeRegistrationTest(int argc, char** argv)
{
    UrlSchemeRegistrationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "url_scheme_registration_test.moc"
