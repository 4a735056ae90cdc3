#include "app/core/storage/box/box_error.h"
#include "app/core/storage/box/box_reader.h"
#include "app/core/storage/box/box_store.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <QStandardPaths>

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>

using namespace zorva;

namespace {

// The permission bits of a file, or -1 when it is missing.
int modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A umask for one test: SQLite's own default mode for a new file would pass under 077.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

}  // namespace

class BoxStoreTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    BoxStore store_;
    BoxStore& store() { return store_; }
    static QByteArray key(char fill) { return QByteArray(32, fill); }
    QByteArray fileBytes(const QString& name)
    {
        QByteArray all;
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile f(store().pathOf(name) + QLatin1String(suffix));
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
        return all;
    }

private slots:
    void init()
    {
        store().closeAll();
        QVERIFY(dir_.isValid());
        store().setDirectory(dir_.path());
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(dir_.filePath(name));
    }

    void boxesOnDiskWriteAheadAndSyncEveryCommit()
    {
        for (const std::optional<QByteArray>& k : {std::optional<QByteArray>(), std::optional(key('k'))}) {
            Box& box = store().openBox(k ? "sealed" : "plain", BoxOptions{BoxValues::Text, k, false});
            QCOMPARE(box.journalMode(), QString("wal"));
            QCOMPARE(box.synchronousLevel(), 2);  // FULL
        }
        // Another connection sees the journal mode the file keeps.
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(store().pathOf("plain").toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
        QCOMPARE(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))), QString("wal"));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }

    // A cache's box commits without waiting for the disk (NORMAL in write-ahead mode), keeps its
    // writes across a reopen, and syncs fully again once its log is dropped.
    void aBoxWithoutSyncPerWriteStillKeepsItsWrites()
    {
        BoxOptions options{BoxValues::Text, std::nullopt, false};
        options.syncEachWrite = false;
        Box& box = store().openBox("cache", options);
        QCOMPARE(box.journalMode(), QString("wal"));
        QCOMPARE(box.synchronousLevel(), 1);  // NORMAL
        box.putText("k", "v");
        box.putText("k2", "v2");
        store().closeBox("cache");
        Box& again = store().openBox("cache", options);
        QCOMPARE(again.getText("k"), std::optional<QString>("v"));
        QCOMPARE(again.getText("k2"), std::optional<QString>("v2"));
        again.dropWriteAheadLog();
        QCOMPARE(again.synchronousLevel(), 2);
    }

    // A new box is set up without syncs; its first write must leave the main file complete on its
    // own (header and entry), or losing the unsynced header would lose the WAL with it. A copy of
    // the main file alone, without its WAL, shows that.
    void firstWriteOfNewBoxCompletesTheMainFile()
    {
        Box& box = store().openBox("fresh", BoxOptions{BoxValues::Text, std::nullopt, false});
        box.putText("k", "v");
        const QString alone = dir_.filePath("alone.db");
        QVERIFY(QFile::copy(store().pathOf("fresh"), alone));
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(alone.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "SELECT count(*) FROM entries WHERE key = 'k'", -1, &stmt, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(stmt, 0), 1);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        QCOMPARE(box.synchronousLevel(), 2);  // FULL again for every later write
    }

    void valuesRoundTripAcrossReopen_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("encrypted");
        const QJsonObject map{{"name", "Ann"}, {"n", 3}, {"nested", QJsonObject{{"a", QJsonArray{1, "x"}}}}};
        for (bool encrypted : {false, true}) {
            const char* tag = encrypted ? "encrypted " : "plain ";
            QTest::newRow(QByteArray(tag).append("text")) << QJsonValue("héllo\n\"quoted\"") << encrypted;
            QTest::newRow(QByteArray(tag).append("empty text")) << QJsonValue("") << encrypted;
            QTest::newRow(QByteArray(tag).append("integer")) << QJsonValue(qint64(1'700'000'000'123)) << encrypted;
            QTest::newRow(QByteArray(tag).append("null")) << QJsonValue(QJsonValue::Null) << encrypted;
            QTest::newRow(QByteArray(tag).append("map")) << QJsonValue(map) << encrypted;
            QTest::newRow(QByteArray(tag).append("list")) << QJsonValue(QJsonArray{map, map}) << encrypted;
        }
    }
    void valuesRoundTripAcrossReopen()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, encrypted);
        BoxOptions options;
        if (encrypted)
            options.encryptionKey = key('k');
        store().openBox("values", options).put("v", value);
        store().closeAll();
        Box& box = store().openBox("values", options);
        QCOMPARE(box.get("v"), std::optional<QJsonValue>(value));
        QCOMPARE(box.isEncrypted(), encrypted);
    }

    void keysRemoveAndClear()
    {
        Box& box = store().openBox("b", {BoxValues::Text, {}, false});
        box.putText("b", "2");
        box.putText("a", "1");
        box.putText("b", "3");
        QCOMPARE(box.keys(), QStringList({"a", "b"}));
        QCOMPARE(box.entries(), (QList<QPair<QString, QJsonValue>>{{"a", "1"}, {"b", "3"}}));
        QCOMPARE(box.length(), 2);
        QCOMPARE(box.getText("b"), std::optional<QString>("3"));
        QVERIFY(!box.get("missing"));
        box.remove("missing");
        box.remove("a");
        QVERIFY(!box.containsKey("a"));
        box.clear();
        QCOMPARE(box.length(), 0);
        QVERIFY(store().boxExists("b"));
    }

    void everyCompletedWriteSignalsOnceAndSeesTheWrite()
    {
        Box& box = store().openBox("w", {BoxValues::Text, {}, false});
        QStringList seen;
        connect(&box, &Box::changed, this, [&] { seen << box.keys().join(','); });
        box.putText("a", "1");
        box.putText("b", "2");
        box.remove("a");
        box.remove("missing");
        box.write({{"c", "3"}, {"d", "4"}}, {"b"});
        // A batch with one refused value leaves everything as it was.
        QVERIFY_THROWS_EXCEPTION(BoxError, box.write({{"e", "5"}, {"f", QJsonValue(1)}}, {"c"}));
        QCOMPARE(box.keys(), QStringList({"c", "d"}));
        box.clear();
        QCOMPARE(seen, QStringList({"a", "a,b", "b", "b", "c,d", ""}));
        QVERIFY_THROWS_EXCEPTION(BoxError, box.put("k", QJsonValue(1)));
        QCOMPARE(seen.size(), 6);
    }

    // Values given as JSON texts are stored as they are (read back like any put value, sealed in an
    // encrypted box) in one commit; a text that is not JSON refuses the whole batch. A key range
    // reads the entries between two keys in key order.
    void jsonTextsAreWrittenInOneCommitAndReadByRange_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }
    void jsonTextsAreWrittenInOneCommitAndReadByRange()
    {
        QFETCH(bool, encrypted);
        BoxOptions options;
        if (encrypted)
            options.encryptionKey = key('k');
        Box& box = store().openBox("json", options);
        box.put("c/2", "old");
        int commits = 0;
        connect(&box, &Box::changed, this, [&] { ++commits; });
        box.writeJson({{"c/1", R"({"b":1,"a":[true,null]})"}, {"c/3", "7"}, {"d", R"("text")"}}, {"c/2"});
        QCOMPARE(commits, 1);
        QCOMPARE(box.get("c/1"),
                 std::optional<QJsonValue>(QJsonObject{{"a", QJsonArray{true, QJsonValue()}}, {"b", 1}}));
        QCOMPARE(box.getText("d"), std::optional<QString>("text"));
        QCOMPARE(box.entriesInRange("c/", "c0"),
                 (QList<QPair<QString, QJsonValue>>{{"c/1", box.get("c/1").value()}, {"c/3", 7}}));
        QVERIFY(box.entriesInRange("e", "z").isEmpty());
        QVERIFY_THROWS_EXCEPTION(BoxError, box.writeJson({{"c/4", "1"}, {"c/5", "{oops"}}, {"d"}));
        QVERIFY(!box.containsKey("c/4") && box.containsKey("d"));
        QCOMPARE(commits, 1);
        Box& texts = store().openBox("texts", {BoxValues::Text, {}, false});
        QVERIFY_THROWS_EXCEPTION(BoxError, texts.writeJson({{"k", R"("t")"}}));
        QCOMPARE(fileBytes("json").contains("\"b\":1,\"a\""), !encrypted);
    }

    void textBoxRefusesOtherValues()
    {
        Box& box = store().openBox("t", {BoxValues::Text, {}, false});
        QVERIFY_THROWS_EXCEPTION(BoxError, box.put("k", QJsonValue(1)));
        Box& any = store().openBox("any");
        any.put("n", 5);
        QVERIFY_THROWS_EXCEPTION(BoxError, any.getText("n"));
    }

    void openBoxIsFoundByName()
    {
        QVERIFY(!store().box("x"));
        Box& box = store().openBox("x");
        QCOMPARE(store().box("x"), &box);
        QCOMPARE(&store().openBox("x"), &box);
        QVERIFY_THROWS_EXCEPTION(BoxError, store().openedBox("y"));
    }

    void unsafeNamesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << "../x";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("empty") << "";
        QTest::newRow("dot") << ".hidden";
        QTest::newRow("trailing newline") << "x\n";
        QTest::newRow("too long") << QString(101, QLatin1Char('a'));
    }
    void unsafeNamesAreRefused()
    {
        QFETCH(QString, name);
        QVERIFY_THROWS_EXCEPTION(BoxError, store().openBox(name));
        QVERIFY_THROWS_EXCEPTION(BoxError, (void)store().boxExists(name));
    }

    void damagedFileFailsToOpenAndCanBeDeleted()
    {
        QFile f(store().pathOf("damaged"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'z'));
        f.close();
        QVERIFY(store().boxExists("damaged"));
        QVERIFY_THROWS_EXCEPTION(BoxError, store().openBox("damaged"));
        store().deleteBoxFromDisk("damaged");
        QVERIFY(!store().boxExists("damaged"));
        QCOMPARE(store().openBox("damaged").length(), 0);
    }

    void damagedBoxCanBeRebuiltEmpty()
    {
        store().openBox("cache").put("k", "v");
        store().closeAll();
        QFile f(store().pathOf("cache"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'z'));
        f.close();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[BoxStore\\] box cache unreadable"));
        Box& box = store().openBoxOrRecreate("cache");
        QCOMPARE(box.length(), 0);
        box.put("k", "again");
        store().closeAll();
        QCOMPARE(store().openBoxOrRecreate("cache").get("k"), std::optional<QJsonValue>("again"));
    }

    // The values of a cleared box are nowhere in its files: not in the write-ahead log, which keeps
    // the pages it had, nor in pages of the main file that a removed value left free. The box works
    // on, and what is written after the clear is kept.
    void clearLeavesNoValueInTheFiles_data()
    {
        QTest::addColumn<bool>("reopened");
        QTest::newRow("open since the writes") << false;
        QTest::newRow("reopened before the clear") << true;
    }

    void clearLeavesNoValueInTheFiles()
    {
        QFETCH(bool, reopened);
        const QByteArray canary = "canary-7d3e9b";
        {
            Box& box = store().openBox("scrubbed", {BoxValues::Text, {}, false});
            for (int i = 0; i < 200; ++i)
                box.putText(QStringLiteral("k%1").arg(i), QString::fromLatin1(canary) + QString(100, u'x'));
            box.remove("k3");
            box.putText("k4", "replaced");
        }
        QVERIFY(fileBytes("scrubbed").contains(canary));
        if (reopened)
            store().closeAll();
        Box& box = store().openBox("scrubbed", {BoxValues::Text, {}, false});
        box.clear();
        QVERIFY(!fileBytes("scrubbed").contains(canary));
        box.putText("after", "kept");
        store().closeAll();
        QCOMPARE(store().openBox("scrubbed", {BoxValues::Text, {}, false}).entries(),
                 (QList<QPair<QString, QJsonValue>>{{"after", "kept"}}));
    }

    // Other users of the machine read no box: the directory the store makes is 0700 and every file
    // of a box 0600, under a umask that would let SQLite make them 0644; what an older install
    // left wider (the directory 0755, the box files 0644) is narrowed before the box is read.
    void boxFilesAreTheOwnersAlone_data()
    {
        QTest::addColumn<bool>("prefetched");
        QTest::newRow("opened") << false;
        QTest::newRow("prefetched") << true;
    }

    void boxFilesAreTheOwnersAlone()
    {
        QFETCH(bool, prefetched);
        const ScopedUmask permissive(022);
        QStandardPaths::setTestModeEnabled(true);
        const QString appDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(QDir(appDir).removeRecursively());
        const QStringList files = {"notes.box", "notes.box-wal", "notes.box-shm"};
        const auto open = [prefetched](BoxStore& boxes) -> Box& {
            if (prefetched)
                boxes.prefetch({{"notes", BoxOptions{}}});
            return boxes.openBox("notes");
        };
        {
            BoxStore boxes;
            boxes.useApplicationSupportDirectory();
            QCOMPARE(modeOf(appDir), 0700);
            open(boxes).put("k", "v");
            for (const QString& name : files)
                QVERIFY2(modeOf(appDir + '/' + name) == 0600, qPrintable(name));
        }

        // An older install: everything readable by others, and a log left behind.
        QVERIFY(QFile::setPermissions(appDir,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        for (const QString& name : files) {
            QFile file(appDir + '/' + name);
            if (!file.exists())
                QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
            QCOMPARE(modeOf(file.fileName()), 0644);
        }
        BoxStore boxes;
        boxes.useApplicationSupportDirectory();
        QCOMPARE(modeOf(appDir), 0700);
        Box& box = open(boxes);
        for (const QString& name : files)
            QVERIFY2(modeOf(appDir + '/' + name) == 0600, qPrintable(name));
        QCOMPARE(box.get("k"), std::optional<QJsonValue>("v"));
        box.put("k", "w");
        for (const QString& name : files)
            QVERIFY2(modeOf(appDir + '/' + name) == 0600, qPrintable(name));
    }

    void deleteFromDiskClosesAndRemovesFiles()
    {
        store().openBox("gone").put("k", "v");
        store().deleteBoxFromDisk("gone");
        QVERIFY(!store().isBoxOpen("gone"));
        QVERIFY(QDir(dir_.path()).entryList({"gone*"}, QDir::Files).isEmpty());
        store().deleteBoxFromDisk("never-made");
    }

    // The wipe of an account: an open box is emptied in place and keeps working for its holder, a
    // closed one and the leftovers of a box an earlier version kept go from the disk, a kept box
    // keeps its values; no box is left with a write-ahead log, and no wiped value is in any file.
    void wipeLeavesOnlyTheKeptBoxes()
    {
        const QByteArray canary = "canary-51c0de";
        for (const char* name : {"kept", "open", "closed"}) {
            Box& box = store().openBox(name);
            for (int i = 0; i < 50; ++i)
                box.put(QStringLiteral("k%1").arg(i),
                        QString::fromLatin1(name == QByteArray("kept") ? "keep" : canary));
        }
        store().closeBox("closed");
        QFile orphan(dir_.filePath("earlier.box-wal"));
        QVERIFY(orphan.open(QIODevice::WriteOnly));
        orphan.write(canary);
        orphan.close();
        QFile other(dir_.filePath("notes.txt"));  // not a box: not the store's to remove
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();

        store().wipeAllExcept({"kept"});

        QStringList files = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
        files.sort();
        QCOMPARE(files, (QStringList{"kept.box", "notes.txt", "open.box"}));
        for (const QString& file : files) {
            QFile f(dir_.filePath(file));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains(canary), qPrintable(file));
        }
        QCOMPARE(store().openedBox("kept").length(), 50);
        Box& open = store().openedBox("open");
        QCOMPARE(open.length(), 0);
        open.put("after", "the wipe");
        QCOMPARE(open.get("after"), std::optional<QJsonValue>(QStringLiteral("the wipe")));
        store().closeAll();
        QCOMPARE(store().openBox("open").get("after"), std::optional<QJsonValue>(QStringLiteral("the wipe")));
        QCOMPARE(store().openBox("open").journalMode(), QStringLiteral("wal"));
    }

    void encryptedValuesAreNotInTheFile()
    {
        const QString secret = QStringLiteral("secret-token-4f1c2a");
        Box& box = store().openBox("sealed", {BoxValues::Text, key('s')});
        box.putText("token", secret);
        QCOMPARE(box.getText("token"), std::optional<QString>(secret));
        QVERIFY(!fileBytes("sealed").contains(secret.toUtf8()));

        store().openBox("open", {BoxValues::Text, {}, false}).putText("token", secret);
        QVERIFY(fileBytes("open").contains(secret.toUtf8()));
    }

    void wrongKeyOrMovedValueDoesNotRead()
    {
        store().openBox("locked", {BoxValues::Text, key('a')}).putText("one", "1");
        store().box("locked")->putText("two", "2");
        store().closeAll();

        Box& wrong = store().openBox("locked", {BoxValues::Text, key('b')});
        QCOMPARE(wrong.keys(), QStringList({"one", "two"}));
        QVERIFY_THROWS_EXCEPTION(BoxError, wrong.get("one"));
        QCOMPARE(wrong.entries().size(), 0);
        store().closeAll();

        // Copy the sealed bytes of "one" under "two": the value is bound to its key.
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(store().pathOf("locked").toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db,
                              "UPDATE entries SET value = (SELECT value FROM entries WHERE key='one') WHERE key='two'",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
        Box& right = store().openBox("locked", {BoxValues::Text, key('a')});
        QCOMPARE(right.getText("one"), std::optional<QString>("1"));
        QVERIFY_THROWS_EXCEPTION(BoxError, right.get("two"));
    }

    void keyMustBe32Bytes()
    {
        QVERIFY_THROWS_EXCEPTION(BoxError, store().openBox("k", {BoxValues::Any, QByteArray(31, 'x')}));
        QVERIFY(!store().isBoxOpen("k"));
    }

    void inMemoryBoxNeverTouchesDisk()
    {
        Box& box = store().openBox("mem", {BoxValues::Text, key('m'), true});
        box.putText("k", "v");
        QCOMPARE(box.getText("k"), std::optional<QString>("v"));
        QVERIFY(!store().boxExists("mem"));
        store().closeAll();
        QCOMPARE(store().openBox("mem", {BoxValues::Text, key('m'), true}).length(), 0);
    }

    // A worker reads the whole box over its own connection while the box is written here: it sees
    // what was committed when it began, never a half-written batch, and leaves out what does not
    // decode, as entries() does.
    void offThreadReaderSeesCommittedEntries()
    {
        Box& box = store().openBox("read", {BoxValues::Text, std::nullopt, false});
        box.write({{"b", "2"}, {"a", "1"}});
        const std::function<BoxEntries()> reader = offThreadEntriesReader(store(), box);
        QVERIFY(reader);
        // Committed after the reader was made, before it runs: seen.
        box.putText("c", "3");

        std::atomic<bool> stop{false};
        std::atomic<int> torn{0};
        QThread* worker = QThread::create([&] {
            while (!stop) {
                const BoxEntries entries = reader();
                QStringList keys;
                for (const auto& [key, value] : entries)
                    keys << key;
                // The batch below lands whole or not at all.
                if (keys.contains("x") != keys.contains("y") || keys.mid(0, 3) != QStringList{"a", "b", "c"})
                    ++torn;
            }
        });
        worker->start();
        for (int i = 0; i < 200; ++i) {
            box.write({{"x", "1"}, {"y", "2"}});
            box.write({}, {"x", "y"});
        }
        stop = true;
        QVERIFY(worker->wait(30000));
        delete worker;
        QCOMPARE(torn.load(), 0);

        {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(store().pathOf("read").toUtf8().constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "INSERT INTO entries VALUES ('d', 'not json')", nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        }
        BoxEntries read;
        QThread* once = QThread::create([&] { read = reader(); });
        once->start();
        QVERIFY(once->wait(30000));
        delete once;
        const BoxEntries expected{{"a", "1"}, {"b", "2"}, {"c", "3"}};
        QCOMPARE(read, expected);

        // No other connection sees a box in memory, and a sealed box's key stays with it.
        QVERIFY(!offThreadEntriesReader(store(), store().openBox("mem", {BoxValues::Text, std::nullopt, true})));
        QVERIFY(!offThreadEntriesReader(store(), store().openBox("sealed", {BoxValues::Text, key('s'), false})));
    }

    // The texts reader reads the stored form without the JSON parser: it gives exactly the texts
    // entries() gives, as UTF-8, and leaves out what entries() leaves out or gives as no text.
    void offThreadTextsMatchEntries_data()
    {
        QTest::addColumn<QByteArray>("stored");  // as the file holds it; empty: `text` written by the box
        QTest::addColumn<QString>("text");
        const auto written = [](const char* row, const QString& text) { QTest::newRow(row) << QByteArray() << text; };
        written("plain", "plain text");
        written("empty", "");
        written("quotes, backslash, slash", "say \"hi\" \\ a/b \\\\");
        written("control characters", QStringLiteral("line\nnext\ttab\r\b\f\x01\x1f end"));
        written("NUL", QString(QChar(0)) + "after");
        written("other scripts", QStringLiteral("\u0645\u0631\u062D\u0628\u0627 \u00e9 \u4e2d"));
        written("astral", QStringLiteral("\U0001F600 and \U0001D11E"));
        written("JSON inside", QStringLiteral("{\"a\":\"b\\\"c\",\"n\":[1,2]}"));
        const auto raw = [](const char* row, const QByteArray& stored) { QTest::newRow(row) << stored << QString(); };
        raw("escapes the writer does not use", "[\"\\u00e9\\/\\ud83d\\ude00\\u0041\"]");
        raw("upper-case hex", "[\"\\u00E9\\uD83D\\uDE00\"]");
        raw("lone high surrogate", "[\"a\\ud800b\"]");
        raw("lone low surrogate", "[\"a\\udc00b\"]");
        raw("unknown escape", "[\"a\\qb\"]");
        raw("short unicode escape", "[\"a\\u12\"]");
        raw("raw control character",
            QByteArray("[\"a\x01"
                       "b\"]"));
        raw("not UTF-8",
            QByteArray("[\"a\xff"
                       "b\"]"));
        raw("raw quote inside", "[\"a\"b\"]");
        raw("escaped closing quote", "[\"a\\\"]");
        raw("spaces around", "[ \"a\" ]");
        raw("a number", "[5]");
        raw("two texts", "[\"a\",\"b\"]");
        raw("not JSON", "not json");
        raw("bare text", "\"a\"");
    }
    void offThreadTextsMatchEntries()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, text);
        Box& box = store().openBox("texts", {BoxValues::Text, std::nullopt, false});
        box.putText("a", "before");
        box.putText("c", "after");
        if (stored.isEmpty()) {
            box.putText("b", text);
        } else {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(store().pathOf("texts").toUtf8().constData(), &db), SQLITE_OK);
            sqlite3_stmt* insert = nullptr;
            QCOMPARE(sqlite3_prepare_v2(db, "INSERT INTO entries VALUES ('b', ?1)", -1, &insert, nullptr), SQLITE_OK);
            sqlite3_bind_blob(insert, 1, stored.constData(), int(stored.size()), SQLITE_TRANSIENT);
            QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_finalize(insert);
            sqlite3_close(db);
        }
        BoxTexts expected;
        for (const auto& [key, value] : box.entries())
            if (value.isString())
                expected.append({key, value.toString().toUtf8()});
        const std::function<BoxTexts()> reader = offThreadTextsReader(store(), box);
        QVERIFY(reader);
        BoxTexts read;
        QThread* worker = QThread::create([&] { read = reader(); });
        worker->start();
        QVERIFY(worker->wait(30000));
        delete worker;
        QCOMPARE(read, expected);
        if (stored.isEmpty())
            QCOMPARE(read.at(1).second, text.toUtf8());
        QVERIFY(!offThreadTextsReader(store(), store().openBox("mem", {BoxValues::Text, std::nullopt, true})));
    }

    void prefetchedBoxesNeverWaitBehindOtherPoolWork()
    {
        // Every worker of the shared pool is held until the store has answered (or ten seconds
        // have passed), so the prefetch queued behind them has not begun.
        QThreadPool& pool = *QThreadPool::globalInstance();
        std::atomic<bool> answered{false};
        std::atomic<bool> heldUntilTimeOut{false};
        auto holdThePool = [&] {
            answered = false;
            for (int i = 0; i < pool.maxThreadCount(); ++i)
                pool.start([&] {
                    for (int waited = 0; !answered && waited < 10000; ++waited)
                        QThread::msleep(1);
                    if (!answered)
                        heldUntilTimeOut = true;
                });
        };

        const BoxOptions text{BoxValues::Text, std::nullopt, false};
        holdThePool();
        store().prefetch({{QStringLiteral("queued"), text}});
        Box& box = store().openBox(QStringLiteral("queued"), text);
        answered = true;
        pool.waitForDone();
        QVERIFY(!heldUntilTimeOut);
        box.putText("k", "v");
        QCOMPARE(box.getText("k"), std::optional<QString>("v"));

        // Closing gives up a prefetch nobody has begun; no worker opens it afterwards.
        holdThePool();
        store().prefetch({{QStringLiteral("dropped"), text}});
        store().closeAll();
        answered = true;
        pool.waitForDone();
        QVERIFY(!heldUntilTimeOut);
        QVERIFY(!store().isBoxOpen(QStringLiteral("dropped")));
        QVERIFY(!store().boxExists(QStringLiteral("dropped")));
    }
};

QTEST_GUILESS_MAIN(BoxStoreTest)
#include "box_store_test.moc"
