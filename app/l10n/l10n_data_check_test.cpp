/*
 * Runs the localization data check as a separate process and asserts on its exit code and printed
 * messages. The accepting tests expect exit code 0, once for the shipped data and once for an
 * unmodified copy of the small fixture. The rejecting test is driven by a table: each row names a
 * JSON file, an edit that spoils it and the message expected back. For every row a fresh temporary
 * copy is made, one file is read, edited and written again, and only then is the check started on
 * that directory.
 */
#include "app/l10n/l10n_tests.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace zorva {

namespace {

// The result of one run. The default of -1 stands for "no usable exit code" and matches neither
// the 0 nor the 1 that the tests compare with.
struct CheckRun {
    int exitCode = -1;
    QString output;
};

// Starts the check on `dataDir` and blocks until it ends. A run that can't start, takes longer
// than 60 seconds or crashes comes back with -1, so it can't pass for an acceptance or a
// rejection.
CheckRun runCheck(const QString& dataDir)
{
    QProcess process;
    // Both output streams land in one buffer, so a message is found whichever stream it was
    // printed to.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The arguments go to the process as a list without a shell, so a directory with spaces in its
    // path needs no quoting.
    process.start(QStringLiteral(L10N_PYTHON),
                  {QStringLiteral(L10N_GENERATOR), QStringLiteral("--data"), dataDir, QStringLiteral("--check-only")});
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// A file that can't be opened, doesn't parse or has no object at its root gives an empty object.
// The caller has to test for that.
QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Replaces the whole file. `file` is closed when the function returns, which flushes the text
// before the check reads it.
bool writeJson(const QString& path, const QJsonObject& object)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(object).toJson()) > 0;
}

// Copies the small fixture into `dir`, so that a test can spoil one file of it.
bool copyFixture(const QString& dir)
{
    const QDir source(QStringLiteral(L10N_FIXTURES_DIR "/small"));
    // QFile::copy creates no directories, so "texts" must exist before the loop below. The same
    // call creates `dir` itself if needed.
    if (!QDir().mkpath(dir + u"/texts"_qs))
        return false;
    // QFile::copy refuses to overwrite, so `dir` must not hold an earlier copy.
    if (!QFile::copy(source.filePath(u"keys.json"_qs), dir + u"/keys.json"_qs))
        return false;
    const QDir texts(source.filePath(u"texts"_qs));
    for (const QString& name : texts.entryList({u"*.json"_qs}, QDir::Files)) {
        if (!QFile::copy(texts.filePath(name), dir + u"/texts/"_qs + name))
            return false;
    }
    return true;
}

using Spoil = std::function<void(QJsonObject&)>;

}  // namespace

void L10nDataCheckTest::acceptsShippedData()
{
    const CheckRun run = runCheck(QStringLiteral(L10N_DATA_DIR));
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
}

void L10nDataCheckTest::acceptsSmallFixture()
{
    QTemporaryDir dir;
    QVERIFY(copyFixture(dir.path()));
    const CheckRun run = runCheck(dir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
}

void L10nDataCheckTest::rejectsFaultyData_data()
{
    QTest::addColumn<QString>("file");
    // A row's cell must have exactly its column's type, which is why each lambda below is wrapped
    // in Spoil(...).
    QTest::addColumn<Spoil>("spoil");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing key") << "de" << Spoil([](QJsonObject& o) { o.remove(u"cancel"_qs); })
                                 << "texts/de.json: missing key 'cancel'";
    QTest::newRow("unknown key") << "ru" << Spoil([](QJsonObject& o) { o.insert(u"cancelX"_qs, u"x"_qs); })
                                 << "texts/ru.json: unknown key 'cancelX'";
    // The argument is renamed, not dropped: the message sets the names found in the text against
    // those the key takes.
    QTest::newRow("wrong placeholder") << "de" << Spoil([](QJsonObject& o) {
        o.insert(u"inviteSent"_qs, u"Einladung an {mail}"_qs);
    }) << "texts/de.json: 'inviteSent' has placeholders ['mail'], the key takes ['email']";
    QTest::newRow("placeholder missing") << "ru" << Spoil([](QJsonObject& o) {
        o.insert(u"inviteSent"_qs, u"Приглашение отправлено"_qs);
    }) << "texts/ru.json: 'inviteSent' has placeholders [], the key takes ['email']";
    QTest::newRow("placeholder in plain text")
        << "de" << Spoil([](QJsonObject& o) { o.insert(u"cancel"_qs, u"Abbrechen {email}"_qs); })
        << "texts/de.json: 'cancel' has placeholders ['email'], the key takes []";
    QTest::newRow("stray brace") << "de" << Spoil([](QJsonObject& o) { o.insert(u"cancel"_qs, u"Abbrechen}"_qs); })
                                 << "texts/de.json: 'cancel' has a stray brace";
    // "{@name}" is a value filled in by the build, unlike the argument "{name}". The message gives
    // the name without its "@".
    QTest::newRow("unknown build value") << "de"
                                         << Spoil([](QJsonObject& o) { o.insert(u"cancel"_qs, u"{@domain}"_qs); })
                                         << "texts/de.json: 'cancel' uses unknown build value 'domain'";
    QTest::newRow("russian plural lacks few")
        << "ru" << Spoil([](QJsonObject& o) {
               // value() returns a copy, so the edited forms must be inserted again to reach the
               // file.
               QJsonObject forms = o.value(u"analystSeamFiles"_qs).toObject();
               forms.remove(u"few"_qs);
               o.insert(u"analystSeamFiles"_qs, forms);
           })
        << "texts/ru.json: plural key 'analystSeamFiles' has forms ['many', 'one', 'other'], "
           "the language needs ['few', 'many', 'one', 'other']";
    // The reverse of the Russian row: a form too many is rejected just like one too few.
    QTest::newRow("german plural has few")
        << "de" << Spoil([](QJsonObject& o) {
               QJsonObject forms = o.value(u"analystSeamFiles"_qs).toObject();
               forms.insert(u"few"_qs, u"{count} Dateien"_qs);
               o.insert(u"analystSeamFiles"_qs, forms);
           })
        << "texts/de.json: plural key 'analystSeamFiles' has forms ['few', 'one', 'other'], "
           "the language needs ['one', 'other']";
    QTest::newRow("plural as plain text")
        << "en" << Spoil([](QJsonObject& o) { o.insert(u"analystSeamFiles"_qs, u"{count} files"_qs); })
        << "texts/en.json: plural key 'analystSeamFiles' needs an object of forms";
    QTest::newRow("same-as-English text translated")
        << "de" << Spoil([](QJsonObject& o) { o.insert(u"mailTitle"_qs, u"Post"_qs); })
        << "texts/de.json: 'mailTitle' must equal the English text";
    QTest::newRow("same-everywhere text translated")
        << "ru" << Spoil([](QJsonObject& o) { o.insert(u"aiTwinLabel"_qs, u"ИИ"_qs); })
        << "texts/ru.json: 'aiTwinLabel' must be the same in every language";
    // The new text is valid German but drops the "@{@mailDomain}" that this key must carry.
    QTest::newRow("required part lost") << "de" << Spoil([](QJsonObject& o) {
        o.insert(u"mailNoAccountTitle"_qs, u"Adresse wählen"_qs);
    }) << "texts/de.json: 'mailNoAccountTitle' must contain ['@{@mailDomain}']";
    QTest::newRow("wrong locale tag") << "de" << Spoil([](QJsonObject& o) { o.insert(u"@@locale"_qs, u"fr"_qs); })
                                      << "texts/de.json: \"@@locale\" is 'fr', expected 'de'";
    // Every language is translated in full: an English leftover stops the build.
    QTest::newRow("entry still English") << "de" << Spoil([](QJsonObject& o) { o.insert(u"cancel"_qs, u"Cancel"_qs); })
                                         << "texts/de.json: 'cancel' is still the English text";
    // Russian is held to the same rule as every other language.
    QTest::newRow("Russian entry still English")
        << "ru" << Spoil([](QJsonObject& o) { o.insert(u"cancel"_qs, u"Cancel"_qs); })
        << "texts/ru.json: 'cancel' is still the English text";
    // An entry another language rightly writes as English allows nothing here.
    QTest::newRow("English entry allowed for another language only")
        << "ru" << Spoil([](QJsonObject& o) { o.insert(u"mailTitle"_qs, u"Mail"_qs); })
        << "texts/ru.json: 'mailTitle' is still the English text";
    // Both forms are set to English, so the still-English rule is seen to look inside a plural
    // object, not just at plain strings.
    QTest::newRow("plural form still English") << "de" << Spoil([](QJsonObject& o) {
        o.insert(u"analystSeamFiles"_qs,
                 QJsonObject{{u"one"_qs, u"{count} file"_qs}, {u"other"_qs, u"{count} files"_qs}});
    }) << "texts/de.json: 'analystSeamFiles' is still the English text";
    QTest::newRow("key waiting for a translator")
        << "de" << Spoil([](QJsonObject& o) { o.insert(u"@@untranslated"_qs, QJsonArray{u"inviteSent"_qs}); })
        << "texts/de.json: \"@@untranslated\" still lists 'inviteSent'";
    // "keys" spoils the key descriptions instead of a language file.
    QTest::newRow("same-as-English entry without reason") << "keys" << Spoil([](QJsonObject& o) {
        o.insert(u"sameAsEnglish"_qs, QJsonObject{{u"de"_qs, QJsonObject{{u"cancel"_qs, u" "_qs}}}});
    }) << "keys.json: sameAsEnglish 'de' gives 'cancel' no reason";
    // A proper reason is given here, so the unknown key is the only thing wrong with the entry.
    QTest::newRow("same-as-English entry of an unknown key") << "keys" << Spoil([](QJsonObject& o) {
        o.insert(u"sameAsEnglish"_qs, QJsonObject{{u"de"_qs, QJsonObject{{u"cancelX"_qs, u"a name"_qs}}}});
    }) << "keys.json: sameAsEnglish 'de' names unknown key 'cancelX'";
    // An array can only list keys; the section needs an object that maps each key to its reason.
    QTest::newRow("same-as-English keys listed without reasons") << "keys" << Spoil([](QJsonObject& o) {
        o.insert(u"sameAsEnglish"_qs, QJsonObject{{u"de"_qs, QJsonArray{u"cancel"_qs}}});
    }) << "keys.json: sameAsEnglish 'de' must give each key a reason";
    QTest::newRow("same-everywhere keys listed without reasons")
        << "keys" << Spoil([](QJsonObject& o) { o.insert(u"sameEverywhere"_qs, QJsonArray{u"aiTwinLabel"_qs}); })
        << "keys.json: sameEverywhere must give each key a reason";
    // No blanket rule may keep texts English in every language.
    QTest::newRow("blanket keep-English rule")
        << "keys" << Spoil([](QJsonObject& o) { o.insert(u"keepEnglish"_qs, QJsonArray{u"cancel"_qs}); })
        << "keys.json: unknown section 'keepEnglish'";
}

// Runs once per row. The names in QFETCH must match the column names above.
void L10nDataCheckTest::rejectsFaultyData()
{
    QFETCH(QString, file);
    QFETCH(Spoil, spoil);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // Each row starts from a new copy, so one row's damage can't reach the next.
    QVERIFY(copyFixture(dir.path()));
    const QString path =
        file == u"keys"_qs ? dir.path() + u"/keys.json"_qs : dir.path() + u"/texts/"_qs + file + u".json"_qs;
    QJsonObject texts = readJson(path);
    // Stops when the file could not be read. Otherwise the edit would apply to an empty object and
    // the check would complain about something else.
    QVERIFY(!texts.isEmpty());
    spoil(texts);
    QVERIFY(writeJson(path, texts));

    const CheckRun run = runCheck(dir.path());
    // Exactly 1 is required, which tells a reported fault from the -1 of a crash or timeout.
    QCOMPARE(run.exitCode, 1);
    // The exit code doesn't say which fault was found, so the message is compared too. It's a
    // substring test: further errors caused by the same edit do no harm.
    QVERIFY2(run.output.contains(u"error: "_qs + message), qPrintable(run.output));
}

}  // namespace zorva
