/*
 * Runs the desktop secure store against a scripted credential store and a hand-driven clock, with
 * boxes in Qt's test directory, and checks which key source a start picks and what becomes of the
 * stored data. start() imitates a program restart: it closes the boxes, sets how the credential
 * store behaves and steps the clock until initialize() finishes. The boxes, the credential entries
 * and the captured log are shared between tests, so init() empties them before each one. Data
 * tables list the combinations, and the test bodies replay them and compare key source, values,
 * log lines and files.
 */
#include "app/core/storage/secure/secure_storage_desktop.h"
#include "app/core/testing/fake_clock.h"

#include "app/core/storage/box/box_store.h"
#include "app/core/testing/fake_plugins.h"
#include "app/core/utils/clock.h"

#include <QCoroTask>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

using namespace zorva;
using testing::FakeSecureStoragePlugin;
using Mode = FakeSecureStoragePlugin::Mode;
using Source = SecureStorageDesktop::KeySource;

// QTest passes column values through the meta-type system, so enums used in addColumn() and
// QFETCH() are declared here, at global scope as the macro requires.
Q_DECLARE_METATYPE(Mode)
Q_DECLARE_METATYPE(Source)
Q_DECLARE_METATYPE(zorva::engine::CredentialStoreReach::State)

namespace {

// Global because a Qt message handler is a plain function with no object to write to.
QStringList g_log;

// Keeps only lines with the store's own prefix and drops the rest, so messages from elsewhere
// cannot disturb the counts. The level becomes the first word, for example "warning
// [SecureStorage] ...", which is what countLog() matches; levels other than critical and warning
// are filed as "debug".
void captureLog(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (message.startsWith(QLatin1String("[SecureStorage]")))
        g_log.append(QStringLiteral("%1 %2").arg(type == QtCriticalMsg      ? "critical"
                                                     : type == QtWarningMsg ? "warning"
                                                                            : "debug",
                                                 message));
}

// `level` must be spelled as captureLog() writes it; an unknown word simply counts 0.
int countLog(const char* level)
{
    int n = 0;
    for (const QString& line : g_log)
        n += line.startsWith(QLatin1String(level)) ? 1 : 0;
    return n;
}

// What happens to the key's credential entry between two starts: left alone, deleted, or replaced
// by a text that is not a key.
enum class EntryChange { Keep, Remove, Garbage };
// What the key file holds before the second start. The byte counts refer to the raw key before
// base64; None means that no file is written.
enum class KeyFile { None, SameKey, SameKeyNewline, Bytes31, Bytes33, NotBase64, OtherKey };

}  // namespace

// Placed after the unnamed namespace closes, because the macro specialises a global Qt template
// and needs the enums defined first.
Q_DECLARE_METATYPE(EntryChange)
Q_DECLARE_METATYPE(KeyFile)

class SecureStorageDesktopTest : public QObject {
    Q_OBJECT

private:
    // Moved by the tests themselves, so waits of seconds or minutes run through without real
    // waiting.
    FakeClock clock_;
    // Outlives the storage objects and so plays the operating system's store, which keeps its
    // entries from one start to the next.
    FakeSecureStoragePlugin credentials_;
    BoxStore boxes_;
    const QString entry_ = QString::fromLatin1(SecureStorageDesktop::kKeyEntry);

    QString dataDir() const { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }
    // The name is spelled out rather than taken from kKeyFileName, so a changed constant breaks
    // the key-file rows of secondStart().
    QString keyFilePath() const { return dataDir() + "/.secure_box_v2.key"; }

    // Returns an initialized store as a fresh program start would see it. Closing the boxes makes
    // the new object open them from disk again; an object from an earlier start must not be used
    // afterwards, as its box has been closed beneath it.
    std::unique_ptr<SecureStorageDesktop> start(Mode mode)
    {
        credentials_.setMode(mode);
        boxes_.closeAll();
        auto storage = std::make_unique<SecureStorageDesktop>(boxes_, &credentials_, clock_, std::chrono::seconds(4));
        auto task = storage->initialize();
        // A silent store is waited for up to the time-out, once for the read and once for the write.
        for (int i = 0; i < 3 && !task.isReady(); ++i) {
            // Answers already queued are delivered before time moves on. Advancing first could
            // time out an answer that was on its way.
            for (int spin = 0; spin < 10 && !task.isReady(); ++spin)
                QCoreApplication::processEvents();
            // Three rounds move the clock by at most 12 s, far below kPromptTimeout, so this
            // helper does not suit a store that prompts.
            if (!task.isReady())
                clock_.advance(std::chrono::seconds(4));
        }
        // A task still pending after the three rounds blocks here instead of handing out a
        // half-initialized store.
        QCoro::waitFor(std::move(task));
        return storage;
    }

    static std::optional<QString> readValue(SecureStorage& s, const QString& key)
    {
        return QCoro::waitFor(s.read(key));
    }

    // QFile creates no directories, so the data directory must exist already. The content is
    // flushed when `f` closes at the end of the scope.
    void writeKeyFile(const QByteArray& content)
    {
        QFile f(keyFilePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

private slots:
    void initTestCase()
    {
        // Must come before any use of dataDir(): init() deletes that directory recursively, and
        // without test mode it would be the user's real one.
        QStandardPaths::setTestModeEnabled(true);
        qInstallMessageHandler(captureLog);
    }

    void init()
    {
        // Closed before the directory goes, since open database files would block the removal on
        // Windows and elsewhere live on as deleted files.
        boxes_.closeAll();
        QDir(dataDir()).removeRecursively();
        credentials_.entries().clear();
        // Undoes the reach set by probeDecidesTheWait(), which would otherwise carry over into
        // later tests.
        credentials_.setReach({});
        g_log.clear();
    }

    void cleanStartMakesKeyAndCheckEntry()
    {
        auto storage = start(Mode::Available);
        QCOMPARE(storage->keySource(), Source::NewInCredentialStore);
        const QString stored = credentials_.entries().value(entry_);
        // Base64 turns each 3 bytes into 4 characters and pads the rest: 32 bytes are 10 full
        // groups and 2 bytes over, so 40 + 4 = 44.
        QCOMPARE(stored.size(), 44);
        QCOMPARE(QByteArray::fromBase64(stored.toLatin1()).size(), 32);
        QVERIFY(boxes_.boxExists("secure_box_v2"));
        Box& box = *boxes_.box("secure_box_v2");
        // The check entry is written even when nothing else is, so that the next start can tell
        // whether its key fits the box.
        QCOMPARE(box.keys(), QStringList{"__crypto_check__"});
        QCOMPARE(readValue(*storage, "__crypto_check__"), std::optional<QString>("ok"));
        QVERIFY(g_log.isEmpty());
        // The new key must not also land in a file beside the box it opens.
        QVERIFY(!QFile::exists(keyFilePath()));
    }

    // `survives` says whether the first start's token is readable in the second, `cleared` whether
    // the stored box was wiped. Both false means that the token is out of reach for this run or
    // never got to disk.
    void secondStart_data()
    {
        QTest::addColumn<Mode>("first");
        QTest::addColumn<EntryChange>("between");
        QTest::addColumn<Mode>("second");
        QTest::addColumn<KeyFile>("keyFile");
        QTest::addColumn<Source>("source");
        QTest::addColumn<bool>("survives");
        QTest::addColumn<bool>("cleared");

        const auto A = Mode::Available, F = Mode::Failing, S = Mode::Silent;
        const auto keep = EntryChange::Keep;
        QTest::newRow("second start") << A << keep << A << KeyFile::None << Source::CredentialStore << true << false;
        // The first run kept its token in memory only, so the second finds nothing to read and
        // nothing to clear.
        QTest::newRow("unavailable on both starts")
            << F << keep << F << KeyFile::None << Source::ThisRunOnly << false << false;
        QTest::newRow("too slow on both starts")
            << S << keep << S << KeyFile::None << Source::ThisRunOnly << false << false;
        QTest::newRow("unavailable, then available and empty")
            << F << keep << A << KeyFile::None << Source::NewInCredentialStore << false << false;
        QTest::newRow("unavailable after a good start")
            << A << keep << F << KeyFile::None << Source::ThisRunOnly << false << false;
        QTest::newRow("too slow after a good start")
            << A << keep << S << KeyFile::None << Source::ThisRunOnly << false << false;
        // The store answers, and its answer is "no entry". The new key cannot open the old box, so
        // the box is cleared.
        QTest::newRow("entry removed: key lost")
            << A << EntryChange::Remove << A << KeyFile::None << Source::NewInCredentialStore << false << true;
        // The key file would open the box, but it is only consulted when the credential store
        // gives no usable answer; "no entry" is a usable one.
        QTest::newRow("entry removed, key file ignored")
            << A << EntryChange::Remove << A << KeyFile::SameKey << Source::NewInCredentialStore << false << true;
        // A text that is not a key is handled like an unreachable store, not like a missing entry,
        // so the box stays on disk.
        QTest::newRow("entry not a key") << A << EntryChange::Garbage << A << KeyFile::None << Source::ThisRunOnly
                                         << false << false;
        QTest::newRow("unavailable, key file of 32 bytes")
            << A << keep << F << KeyFile::SameKey << Source::KeyFile << true << false;
        QTest::newRow("too slow, key file of 32 bytes")
            << A << keep << S << KeyFile::SameKey << Source::KeyFile << true << false;
        QTest::newRow("key file with a line break")
            << A << keep << F << KeyFile::SameKeyNewline << Source::KeyFile << true << false;
        // The decoded length has to be checked, not the text length: 31, 32 and 33 bytes all give
        // 44 base64 characters.
        QTest::newRow("key file of 31 bytes")
            << A << keep << F << KeyFile::Bytes31 << Source::ThisRunOnly << false << false;
        QTest::newRow("key file of 33 bytes")
            << A << keep << F << KeyFile::Bytes33 << Source::ThisRunOnly << false << false;
        QTest::newRow("key file not base64")
            << A << keep << F << KeyFile::NotBase64 << Source::ThisRunOnly << false << false;
        // The right length is not enough. This key fails the box's check entry, and the run falls
        // back to memory without clearing the box.
        QTest::newRow("key file of another key")
            << A << keep << F << KeyFile::OtherKey << Source::ThisRunOnly << false << false;
    }
    // Writes a token in a first start, alters the entry or key file, and checks a second start.
    // Where the token should still be on disk, a third start with the original key must find it.
    void secondStart()
    {
        QFETCH(Mode, first);
        QFETCH(EntryChange, between);
        QFETCH(Mode, second);
        QFETCH(KeyFile, keyFile);
        QFETCH(Source, source);
        QFETCH(bool, survives);
        QFETCH(bool, cleared);

        {
            auto storage = start(first);
            QCoro::waitFor(storage->write("access_token", "tok-1"));
        }
        // Empty when the first start stored no key. The rows that write a key file all begin with
        // an Available start, so they have a real key to derive it from.
        const QString firstKey = credentials_.entries().value(entry_);
        const QByteArray rawKey = QByteArray::fromBase64(firstKey.toLatin1());
        if (between == EntryChange::Remove)
            credentials_.entries().remove(entry_);
        if (between == EntryChange::Garbage)
            credentials_.entries().insert(entry_, "not a key");

        QByteArray fileContent;
        switch (keyFile) {
        case KeyFile::None: break;
        case KeyFile::SameKey: fileContent = firstKey.toLatin1(); break;
        case KeyFile::SameKeyNewline: fileContent = firstKey.toLatin1() + "\n"; break;
        case KeyFile::Bytes31: fileContent = rawKey.left(31).toBase64(); break;
        case KeyFile::Bytes33: fileContent = (rawKey + "x").toBase64(); break;
        case KeyFile::NotBase64: fileContent = "***not base64***"; break;
        // A well-formed 32-byte key that did not seal this box.
        case KeyFile::OtherKey: fileContent = QByteArray(32, 'o').toBase64(); break;
        }
        if (keyFile != KeyFile::None)
            writeKeyFile(fileContent);

        // The first start may have logged its own fallback; the counts below are about the second
        // start alone.
        g_log.clear();
        auto storage = start(second);
        QCOMPARE(storage->keySource(), source);
        QCOMPARE(readValue(*storage, "access_token"), survives ? std::optional<QString>("tok-1") : std::nullopt);
        // Holds for each row, as a cleared box and an in-memory one get a check entry too.
        QCOMPARE(readValue(*storage, "__crypto_check__"), std::optional<QString>("ok"));
        QCOMPARE(countLog("critical"), cleared ? 1 : 0);
        // Using the key file counts as a fallback as well: "too slow, key file of 32 bytes" keeps
        // the token and still logs one warning. A lost key logs a critical line instead.
        const bool fallback = second != Mode::Available || between == EntryChange::Garbage;
        QCOMPARE(countLog("warning"), fallback ? 1 : 0);
        // The key must not leak into the log. The isEmpty() guard is needed because every string
        // contains the empty string.
        for (const QString& line : g_log)
            QVERIFY(firstKey.isEmpty() || !line.contains(firstKey));
        // The key file is only read: whether used, ignored or rejected, it must stay byte for byte
        // as it was.
        if (keyFile != KeyFile::None) {
            QFile f(keyFilePath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), fileContent);
        }
        QCOMPARE(boxes_.box("secure_box_v2")->isInMemory(), source == Source::ThisRunOnly);

        // A store that could not be reached never costs the data: once the original key is back,
        // so are the values.
        if (first == Mode::Available && !cleared) {
            // The insert repairs the Garbage row; in the other rows that get here it writes back
            // the value already present.
            storage.reset();
            credentials_.entries().insert(entry_, firstKey);
            auto third = start(Mode::Available);
            QCOMPARE(readValue(*third, "access_token"), std::optional<QString>("tok-1"));
        }
    }

    // What the probe finds decides whether the store is asked and how long an answer is waited for.
    void probeDecidesTheWait_data()
    {
        using State = engine::CredentialStoreReach::State;
        QTest::addColumn<State>("reach");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<int>("answerAfterSeconds");  // -1: never answers
        QTest::addColumn<Source>("source");
        QTest::addColumn<bool>("asked");
        // The store would answer at once in this mode, so ending in ThisRunOnly shows that the
        // probe alone kept it from being asked.
        QTest::newRow("unreachable: not asked, no wait")
            << State::Unreachable << Mode::Available << 0 << Source::ThisRunOnly << false;
        QTest::newRow("ready: answers") << State::Ready << Mode::Available << 0 << Source::NewInCredentialStore << true;
        // The answer is planned for second 5, but the 4 s time-out ends the start first, so the
        // stepping loop stops at 4.
        QTest::newRow("ready but silent: the short wait")
            << State::Ready << Mode::Held << 5 << Source::ThisRunOnly << true;
        // 60 s is far past the short time-out and well inside the 180 s allowed for a prompt.
        QTest::newRow("prompting: the user unlocks after a minute")
            << State::Prompting << Mode::Held << 60 << Source::NewInCredentialStore << true;
        QTest::newRow("prompting: nobody answers")
            << State::Prompting << Mode::Held << -1 << Source::ThisRunOnly << true;
    }
    void probeDecidesTheWait()
    {
        using State = engine::CredentialStoreReach::State;
        QFETCH(State, reach);
        QFETCH(Mode, mode);
        QFETCH(int, answerAfterSeconds);
        QFETCH(Source, source);
        QFETCH(bool, asked);
        // The reason text is looked for in the log later, in the unreachable row.
        credentials_.setReach({reach, reach == State::Ready ? QString() : QStringLiteral("probed reason")});
        credentials_.setMode(mode);
        // The fake is shared and counts across rows, so only the difference tells whether this row
        // asked it.
        const int callsBefore = credentials_.calls();
        SecureStorageDesktop storage(boxes_, &credentials_, clock_, std::chrono::seconds(4));
        auto task = storage.initialize();
        auto settle = [&task] {
            for (int spin = 0; spin < 20 && !task.isReady(); ++spin)
                QCoreApplication::processEvents();
        };
        // Outside Held mode the clock never moves after this, so the start has to finish without
        // any wait.
        settle();
        if (mode == Mode::Held) {
            // Time passes in steps while the store holds its answers.
            const int limit = answerAfterSeconds < 0 ? 200 : answerAfterSeconds;
            // Nobody answering means up to 200 steps of 1 s, enough to pass the 180 s prompt
            // time-out; the loop ends as soon as the task does.
            for (int second = 0; second < limit && !task.isReady(); ++second) {
                clock_.advance(std::chrono::seconds(1));
                settle();
            }
            if (answerAfterSeconds >= 0) {
                // The held read, then the write of the new key.
                for (int round = 0; round < 2 && !task.isReady(); ++round) {
                    // The write is issued only after the read has been answered, so one release
                    // cannot serve both, and settle() must run in between.
                    credentials_.releaseHeld();
                    settle();
                }
            }
        }
        // Checked before waitFor(), which would hang on a task waiting for a clock that nobody
        // moves any more.
        QVERIFY(task.isReady());
        QCoro::waitFor(std::move(task));
        QCOMPARE(storage.keySource(), source);
        QCOMPARE(storage.keepsSecrets(), source != Source::ThisRunOnly);
        QCOMPARE(credentials_.calls() > callsBefore, asked);
        if (reach == State::Unreachable)
            QVERIFY(g_log.join('\n').contains("probed reason"));
        // Delivers answers that come after the time-out while `storage` still exists, and leaves
        // none held for the next row.
        credentials_.releaseHeld();
    }

    void legacyTokensMigrate_data()
    {
        QTest::addColumn<bool>("conflicting");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no conflicting key") << false << "legacy";
        QTest::newRow("conflicting key kept") << true << "current";
    }
    // A conflicting row first stores a current token, which the older box must not overwrite; keys
    // without a counterpart are still taken over.
    void legacyTokensMigrate()
    {
        QFETCH(bool, conflicting);
        QFETCH(QString, expected);
        if (conflicting) {
            auto storage = start(Mode::Available);
            QCoro::waitFor(storage->write("access_token", "current"));
        }
        BoxStore& store = boxes_;
        store.closeAll();
        // initialize() normally sets this directory, but without a conflict no start has run yet
        // in this test.
        store.useApplicationSupportDirectory();
        Box& legacy = store.openBox("auth_tokens");
        legacy.putText("access_token", "legacy");
        legacy.putText("refresh_token", "r-legacy");
        legacy.put("count", 3);
        store.closeAll();

        auto storage = start(Mode::Available);
        QCOMPARE(readValue(*storage, "access_token"), std::optional<QString>(expected));
        QCOMPARE(readValue(*storage, "refresh_token"), std::optional<QString>("r-legacy"));
        // Only text values are migrated; the number is left out and goes with the old box.
        QVERIFY(!readValue(*storage, "count"));
        QVERIFY(!store.boxExists("auth_tokens"));
    }

    void legacyBoxOutlivesARunWithoutLastingKey()
    {
        BoxStore& store = boxes_;
        store.useApplicationSupportDirectory();
        store.openBox("auth_tokens").putText("access_token", "legacy");
        store.closeAll();

        auto storage = start(Mode::Failing);
        QCOMPARE(readValue(*storage, "access_token"), std::optional<QString>("legacy"));
        // The old box may be deleted only once its tokens are sealed under a lasting key. This
        // run's copy is in memory, so deleting now would lose them at exit.
        QVERIFY(store.boxExists("auth_tokens"));
        storage = start(Mode::Available);
        QCOMPARE(readValue(*storage, "access_token"), std::optional<QString>("legacy"));
        QVERIFY(!store.boxExists("auth_tokens"));
    }

    void operationsFailBeforeInitialize()
    {
        SecureStorageDesktop storage(boxes_, &credentials_, clock_, std::chrono::seconds(4));
        // A coroutine lambda's captures live in the lambda object, not in the coroutine, so
        // `fails` has to stay alive until waitFor() returns.
        auto fails = [&storage]() -> QCoro::Task<int> {
            int failures = 0;
            try {
                (void)co_await storage.read("x");
            } catch (const SecureStorageError&) {
                ++failures;
            }
            try {
                co_await storage.write("x", "y");
            } catch (const SecureStorageError&) {
                ++failures;
            }
            co_return failures;
        };
        // One failure from read() and one from write(): each must throw, and the first must not
        // hide the second.
        QCOMPARE(QCoro::waitFor(fails()), 2);
    }

    void plainOperations()
    {
        auto storage = start(Mode::Available);
        QCoro::waitFor(storage->write("a", "1"));
        QCoro::waitFor(storage->write("a", "2"));
        QCOMPARE(readValue(*storage, "a"), std::optional<QString>("2"));
        QCoro::waitFor(storage->remove("a"));
        // Removing a key that is already gone must be harmless.
        QCoro::waitFor(storage->remove("a"));
        QVERIFY(!readValue(*storage, "a"));
        QCoro::waitFor(storage->write("b", "1"));
        QCoro::waitFor(storage->deleteAll());
        QVERIFY(!readValue(*storage, "b"));
        // deleteAll() empties the box but does not remove it.
        QVERIFY(boxes_.boxExists("secure_box_v2"));
    }

    // This machine has no credential service: the real plugin must fail (or time out) into the
    // fallback, and the store must work for the run.
    void realCredentialStoreOrItsFallbackWorks()
    {
        engine::KeychainSecureStoragePlugin keychain(QStringLiteral("zorva_id_test"));
        boxes_.closeAll();
        // Uses the system clock and the default time-outs, so this test can take real seconds when
        // the store is slow.
        SecureStorageDesktop storage(boxes_, &keychain, Clock::system());
        QCoro::waitFor(storage.initialize());
        // Which source is picked depends on the machine, so any real choice is accepted.
        QVERIFY(storage.keySource() != Source::None);
        QCoro::waitFor(storage.write("k", "v"));
        QCOMPARE(readValue(storage, "k"), std::optional<QString>("v"));
        if (storage.keySource() == Source::ThisRunOnly)
            QCOMPARE(countLog("warning"), 1);
    }
};

QTEST_GUILESS_MAIN(SecureStorageDesktopTest)
#include "secure_storage_desktop_test.moc"
