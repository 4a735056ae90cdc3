#include "engine/plugins/secure_storage/secret_service_probe.h"
#include "engine/testing/private_session_bus.h"

#include <QDBusConnection>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace zorva::engine;
using State = CredentialStoreReach::State;

// Lets the enum be a test data column, which QFETCH reads back by its type.
Q_DECLARE_METATYPE(State)

namespace {

// The default keyring as the Secret Service shows it: only whether it is locked.
class FakeCollection : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Secret.Collection")
    Q_PROPERTY(bool Locked READ locked)
public:
    explicit FakeCollection(bool locked) : locked_(locked) {}
    // Read over D-Bus when the probe calls Properties.Get for "Locked". The class info above gives
    // the interface name used in that call.
    bool locked() const { return locked_; }

private:
    bool locked_;
};

}  // namespace

class SecretServiceProbeTest : public QObject {
    Q_OBJECT

    zorva::testing::PrivateSessionBus bus_;
    // Empty when no private bus could be started; the rows that need one are then skipped.
    QString address_;
    QTemporaryDir emptyRuntime_;

    // Runs one probe to its end and returns the answer, or nothing after ten seconds, so callers
    // verify the optional before reading it. `reach` is declared before `context`: the context
    // dies first and takes the pending call with it, so no late answer writes to a dead variable.
    std::optional<CredentialStoreReach> probe(const QProcessEnvironment& env)
    {
        std::optional<CredentialStoreReach> reach;
        QObject context;
        probeSecretService(env, &context, [&reach](const CredentialStoreReach& r) { reach = r; });
        // The macro leaves its function with a plain return on failure, which a function returning
        // a value does not allow, hence the lambda. Waiting also spins the event loop that lets
        // the fake keyring reply.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(reach.has_value(), 10000); }();
        return reach;
    }

private slots:
    void initTestCase()
    {
        // A private bus, so nothing reaches a keyring of the machine.
        address_ = bus_.start();
    }

    void cleanupTestCase() { bus_.stop(); }

    void busAddressComesFromTheEnvironmentOrTheUserSocket_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("runtimeEntry");  // what lies at $XDG_RUNTIME_DIR/bus
        QTest::addColumn<bool>("expectSocket");
        // A socket is present too, which shows that the variable wins over it. The address is
        // returned as given, without a look at whether anything listens there.
        QTest::newRow("address given") << "unix:path=/tmp/given"
                                       << "socket" << false;
        QTest::newRow("user socket") << ""
                                     << "socket" << true;
        QTest::newRow("a file named bus") << ""
                                          << "file" << false;
        QTest::newRow("nothing") << ""
                                 << "none" << false;
    }
    void busAddressComesFromTheEnvironmentOrTheUserSocket()
    {
        QFETCH(QString, variable);
        QFETCH(QString, runtimeEntry);
        QFETCH(bool, expectSocket);
        QTemporaryDir runtime;
        const QString path = runtime.path() + "/bus";
        QLocalServer server;
        // Listening on an absolute path creates a real socket there, the only kind of entry the
        // lookup accepts.
        if (runtimeEntry == "socket")
            QVERIFY(server.listen(path));
        if (runtimeEntry == "file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QProcessEnvironment env;
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        // Left unset for an empty column, so the lookup falls through to the runtime folder.
        if (!variable.isEmpty())
            env.insert("DBUS_SESSION_BUS_ADDRESS", variable);
        const QString expected = !variable.isEmpty() ? variable : expectSocket ? "unix:path=" + path : QString();
        QCOMPARE(sessionBusAddress(env), expected);
    }

    // Without a bus nothing is asked and nothing launched: the answer is there before the call returns.
    void noBusIsUnreachableAtOnce()
    {
        QProcessEnvironment env;
        env.insert("XDG_RUNTIME_DIR", emptyRuntime_.path());
        // A display is set to show that it cannot rescue a missing bus.
        env.insert("DISPLAY", ":0");
        std::optional<CredentialStoreReach> reach;
        QObject context;
        // Called directly, not through probe(), whose waiting would hide an answer that came late.
        probeSecretService(env, &context, [&reach](const CredentialStoreReach& r) { reach = r; });
        QVERIFY(reach.has_value());
        QCOMPARE(reach->state, State::Unreachable);
        QCOMPARE(reach->reason, QStringLiteral("no session bus"));
    }

    void busThatIsGoneIsUnreachable()
    {
        QProcessEnvironment env;
        // The address is not empty, so the probe does try to connect, and fails because no socket
        // exists at that path.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + emptyRuntime_.path() + "/gone");
        const auto reach = probe(env);
        QVERIFY(reach);
        QCOMPARE(reach->state, State::Unreachable);
    }

    void reachFollowsWhatTheBusHolds_data()
    {
        QTest::addColumn<QStringList>("owned");
        QTest::addColumn<int>("locked");  // the default keyring: -1 none, 0 unlocked, 1 locked
        QTest::addColumn<bool>("display");
        QTest::addColumn<State>("expected");
        const QString secrets = "org.freedesktop.secrets";
        const QString gnome = "org.gnome.keyring";
        const QString prompter = "org.gnome.keyring.SystemPrompter";
        // The columns combine: `owned` decides which branch the probe takes, and `locked` and
        // `display` matter only once the secret service is owned.
        QTest::newRow("no secret service") << QStringList{} << -1 << true << State::Unreachable;
        QTest::newRow("unlocked keyring") << QStringList{secrets} << 0 << true << State::Ready;
        QTest::newRow("unlocked keyring, no display") << QStringList{secrets} << 0 << false << State::Ready;
        QTest::newRow("locked keyring that prompts") << QStringList{secrets} << 1 << true << State::Prompting;
        QTest::newRow("locked keyring, no display") << QStringList{secrets} << 1 << false << State::Unreachable;
        // With no object at the default alias, the property call gets an error reply at once. The
        // probe takes that for a missing keyring, unlike a time-out, which would be unreachable.
        QTest::newRow("no default keyring") << QStringList{secrets} << -1 << true << State::Prompting;
        // Differs from the next row only in the prompter's name, so the pair pins down that check.
        QTest::newRow("locked GNOME Keyring without prompter")
            << QStringList{secrets, gnome} << 1 << true << State::Unreachable;
        QTest::newRow("locked GNOME Keyring with prompter")
            << QStringList{secrets, gnome, prompter} << 1 << true << State::Prompting;
        // No keyring and no display, yet ready: for KWallet the probe asks neither.
        QTest::newRow("KWallet") << QStringList{"org.kde.kwalletd5"} << -1 << false << State::Ready;
    }
    void reachFollowsWhatTheBusHolds()
    {
        QFETCH(QStringList, owned);
        QFETCH(int, locked);
        QFETCH(bool, display);
        QFETCH(State, expected);
        if (address_.isEmpty())
            QSKIP("dbus-daemon is not installed");

        // Qt keeps connections by name for the whole process, so each row takes its own.
        const QString name = QStringLiteral("keyring-%1").arg(QTest::currentDataTag());
        {
            // The inner block drops this handle before disconnectFromBus below. The connection
            // closes only when its last reference is gone, and closing it frees the service names
            // for the next row.
            QDBusConnection keyring = QDBusConnection::connectToBus(address_, name);
            QVERIFY(keyring.isConnected());
            // Both -1 and 0 give an unlocked object, but for -1 it is never registered.
            FakeCollection collection(locked == 1);
            if (locked >= 0)
                QVERIFY(keyring.registerObject("/org/freedesktop/secrets/aliases/default", &collection,
                                               QDBusConnection::ExportAllProperties));
            for (const QString& service : owned)
                QVERIFY(keyring.registerService(service));

            QProcessEnvironment env;
            env.insert("DBUS_SESSION_BUS_ADDRESS", address_);
            if (display)
                env.insert("DISPLAY", ":0");
            const auto reach = probe(env);
            QVERIFY(reach);
            QCOMPARE(reach->state, expected);
            // A reason is expected exactly when the store is not ready.
            QCOMPARE(reach->reason.isEmpty(), expected == State::Ready);
            keyring.unregisterObject("/org/freedesktop/secrets/aliases/default");
        }
        QDBusConnection::disconnectFromBus(name);
    }
};

// No GUI is needed: a display here is only a variable in the environment handed to the probe.
QTEST_GUILESS_MAIN(SecretServiceProbeTest)
#include "secret_service_probe_test.moc"
