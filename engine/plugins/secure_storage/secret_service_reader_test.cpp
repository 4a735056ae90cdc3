/*
 * Checks the straight read against a real gnome-keyring-daemon: entries are written through
 * KeychainSecureStoragePlugin, then read with readSecretServiceText and through the plugin.
 * initTestCase starts a private bus and the daemon, and the tests share both. They run in the
 * order of declaration, and the one that locks the keyring comes last because nothing unlocks it
 * again. The helpers answer and probe turn callbacks into return values by running the event loop.
 */
#include "engine/plugins/secure_storage/secret_service_reader.h"
#include "engine/plugins/secure_storage/secure_storage_plugin.h"
#include "engine/testing/private_session_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace zorva::engine;

// A user's keyring: GNOME Keyring's daemon on a bus of the test's own, its login keyring unlocked.
// The entries are written the way the program has always written them (QtKeychain, through
// libsecret), and read back both ways.
class SecretServiceReaderTest : public QObject {
    Q_OBJECT

    zorva::testing::PrivateSessionBus bus_;
    // Serves as the daemon's home, data and runtime directory, so the keyring files stay apart
    // from those of the user running the test.
    QTemporaryDir home_;
    QProcess keyring_;
    QString address_;

    // Waits up to 10 s, well above the roughly 4.5 s that the reader's three calls may take
    // together. An empty optional means no answer came, which differs from an answer with ok
    // false. The context is declared after result and so destroyed first, which keeps a late
    // answer from writing to a variable that is gone.
    template <typename Call> std::optional<CredentialResult> answer(Call call)
    {
        std::optional<CredentialResult> result;
        QObject context;
        call(&context, [&result](const CredentialResult& r) { result = r; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000))
            return std::nullopt;
        return result;
    }

    CredentialStoreReach probe(KeychainSecureStoragePlugin& plugin)
    {
        std::optional<CredentialStoreReach> reach;
        QObject context;
        plugin.probe(&context, [&reach](const CredentialStoreReach& r) { reach = r; });
        QTest::qWaitFor([&] { return reach.has_value(); }, 10000);
        // A probe that does not answer in time counts as unreachable, with secretServiceUnlocked
        // false, so callers need no separate check for a timeout.
        return reach.value_or(CredentialStoreReach{CredentialStoreReach::State::Unreachable, QStringLiteral("none")});
    }

private slots:
    void initTestCase()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        // A skip in initTestCase skips the whole test class.
        if (daemon.isEmpty())
            QSKIP("gnome-keyring-daemon is not installed");
        address_ = bus_.start();
        QVERIFY2(!address_.isEmpty(), "the private session bus did not start");
        // QtKeychain (and libsecret under it) find the bus here.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
        // Copied after the qputenv above, so the daemon inherits the address of the private bus.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
        keyring_.setProcessEnvironment(env);
        keyring_.setStandardOutputFile(QProcess::nullDevice());
        keyring_.setStandardErrorFile(QProcess::nullDevice());
        keyring_.start(
            daemon,
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        QVERIFY(keyring_.waitForStarted());
        keyring_.write("login password");
        keyring_.waitForBytesWritten();
        // With --unlock the daemon reads the password from its standard input up to the end, so
        // the channel has to be closed before it goes on.
        keyring_.closeWriteChannel();
        KeychainSecureStoragePlugin plugin;
        // waitForStarted only tells that the process runs, not that it has taken its name on the
        // bus. The probe is therefore repeated until the keyring reports itself unlocked.
        QVERIFY(QTest::qWaitFor([&] { return probe(plugin).secretServiceUnlocked; }, 10000));
    }

    void cleanupTestCase()
    {
        // After a skip the daemon was never started, and there is nothing to stop.
        if (keyring_.state() != QProcess::NotRunning) {
            keyring_.terminate();
            keyring_.waitForFinished();
        }
    }

    void readsWhatQtKeychainWrote_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("a key in base64") << QStringLiteral("HghTu/OzX/me4ipKblpZnDr9x0sl6t5gX+vJ49gyF2Q=");
        // Exactly one cipher block: the padding is a whole block of its own.
        QTest::newRow("sixteen bytes") << QStringLiteral("0123456789abcdef");
        // Its 12 characters take 23 bytes in UTF-8 (8 + 1 + 10 + 1 + 3), so a mix-up of characters
        // and bytes would show. Padding brings it to 32.
        QTest::newRow("not ASCII") << QStringLiteral("ключ مفتاح ✓");
    }
    void readsWhatQtKeychainWrote()
    {
        QFETCH(QString, value);
        // The row's tag goes into the name, so a row cannot pass by reading the value of another.
        const QString name = QStringLiteral("entry %1").arg(QTest::currentDataTag());
        KeychainSecureStoragePlugin plugin(QStringLiteral("zorva_test"));
        const auto written = answer([&](QObject* c, CredentialCallback d) { plugin.write(name, value, c, d); });
        QVERIFY(written && written->ok);

        const auto straight = answer([&](QObject* c, CredentialCallback d) {
            readSecretServiceText(address_, QStringLiteral("zorva_test"), name, c, d);
        });
        // Checked on its own first, because the message of the next check already dereferences the
        // optional.
        QVERIFY(straight);
        QVERIFY2(straight->ok && straight->found, qPrintable(straight->error));
        QCOMPARE(straight->value, value);

        // The plugin after its probe, as the program's start asks it.
        QVERIFY(probe(plugin).secretServiceUnlocked);
        // The probe may have stored a bus address in the plugin, in which case this read goes
        // straight to the Secret Service first. The result has to be the same either way.
        const auto read = answer([&](QObject* c, CredentialCallback d) { plugin.read(name, c, d); });
        QVERIFY(read && read->ok && read->found);
        QCOMPARE(read->value, value);
    }

    // What the Secret Service does not hold as QtKeychain's text is QtKeychain's to answer: none
    // there yet (a first start), or another program's entry under the same name.
    void anythingElseIsLeftToQtKeychain()
    {
        KeychainSecureStoragePlugin plugin(QStringLiteral("zorva_test"));
        QVERIFY(probe(plugin).secretServiceUnlocked);
        const QString name = QStringLiteral("never written");
        const auto straight = answer([&](QObject* c, CredentialCallback d) {
            readSecretServiceText(address_, QStringLiteral("zorva_test"), name, c, d);
        });
        // The straight reader reports a missing item as a failure with ok false, while the plugin
        // below, having asked QtKeychain, reports ok true and found false.
        QVERIFY(straight && !straight->ok && !straight->found);
        const auto read = answer([&](QObject* c, CredentialCallback d) { plugin.read(name, c, d); });
        QVERIFY(read && read->ok && !read->found);

        // The entry has the same name but another service, and so another server attribute. A read
        // that ignored the service would find it.
        KeychainSecureStoragePlugin other(QStringLiteral("another_program"));
        const auto written =
            answer([&](QObject* c, CredentialCallback d) { other.write(name, QStringLiteral("x"), c, d); });
        QVERIFY(written && written->ok);
        const auto stillNone = answer([&](QObject* c, CredentialCallback d) { plugin.read(name, c, d); });
        QVERIFY(stillNone && stillNone->ok && !stillNone->found);
    }

    // A keyring locked after the probe: the straight read says so, and nothing is made up.
    void aLockedKeyringIsNotRead()
    {
        KeychainSecureStoragePlugin plugin(QStringLiteral("zorva_test"));
        const QString name = QStringLiteral("locked entry");
        const auto written =
            answer([&](QObject* c, CredentialCallback d) { plugin.write(name, QStringLiteral("secret"), c, d); });
        QVERIFY(written && written->ok);
        QDBusConnection bus = QDBusConnection::connectToBus(address_, QStringLiteral("locker"));
        QDBusMessage lock = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
        lock << QVariant::fromValue(
            QList<QDBusObjectPath>{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))});
        const QDBusMessage locked = bus.call(lock);
        // Closed before the check below, since a failing QCOMPARE leaves the function at once.
        QDBusConnection::disconnectFromBus(QStringLiteral("locker"));
        QCOMPARE(locked.type(), QDBusMessage::ReplyMessage);

        const auto straight = answer([&](QObject* c, CredentialCallback d) {
            readSecretServiceText(address_, QStringLiteral("zorva_test"), name, c, d);
        });
        QVERIFY(straight && !straight->ok && !straight->found);
        // A locked and a missing item give the same two flags, and only the text tells them apart.
        // The check depends on the word "locked" in the reader's message.
        QVERIFY2(straight->error.contains(QStringLiteral("locked")), qPrintable(straight->error));
        QCOMPARE(probe(plugin).secretServiceUnlocked, false);
    }
};

// The guiless main sets up a QCoreApplication, which gives the event loop that D-Bus needs without
// a display.
QTEST_GUILESS_MAIN(SecretServiceReaderTest)
#include "secret_service_reader_test.moc"
