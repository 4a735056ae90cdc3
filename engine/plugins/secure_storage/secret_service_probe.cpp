#include "engine/plugins/secure_storage/secret_service_probe.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <optional>

namespace zorva::engine {

namespace {

const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kGnomeKeyring = QStringLiteral("org.gnome.keyring");
const QString kGnomePrompter = QStringLiteral("org.gnome.keyring.SystemPrompter");
const QStringList kKWallets = {QStringLiteral("org.kde.kwalletd6"), QStringLiteral("org.kde.kwalletd5")};

// The bus daemon answers its own questions at once; the store may have to start first.
constexpr int kBusTimeoutMs = 1000;
constexpr int kStoreTimeoutMs = 1500;

CredentialStoreReach unreachable(const QString& reason) { return {CredentialStoreReach::State::Unreachable, reason}; }

// The names the bus can tell about, asked once each and only when needed: with the Secret Service
// running and unlocked, the usual case, the activatable names are never asked for.
struct BusNames {
    QDBusConnection bus;

    explicit BusNames(const QDBusConnection& connection) : bus(connection) {}

    const QStringList& activatable() const
    {
        if (!activatable_) {
            activatable_ = QStringList();
            const QDBusMessage reply =
                bus.call(QDBusMessage::createMethodCall(kBusService, QStringLiteral("/org/freedesktop/DBus"),
                                                        kBusService, QStringLiteral("ListActivatableNames")),
                         QDBus::Block, kBusTimeoutMs);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                activatable_ = reply.arguments().constFirst().toStringList();
        }
        return *activatable_;
    }

    bool owned(const QString& name) const
    {
        QDBusMessage ask = QDBusMessage::createMethodCall(kBusService, QStringLiteral("/org/freedesktop/DBus"),
                                                          kBusService, QStringLiteral("NameHasOwner"));
        ask << name;
        const QDBusMessage reply = bus.call(ask, QDBus::Block, kBusTimeoutMs);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            && reply.arguments().constFirst().toBool();
    }

    bool reachable(const QString& name) const { return owned(name) || activatable().contains(name); }

private:
    mutable std::optional<QStringList> activatable_;
};

// A locked keyring answers once the user has unlocked it: worth waiting for only when its prompt
// can be seen.
CredentialStoreReach promptingIfVisible(const QProcessEnvironment& env, const BusNames& names, const QString& why)
{
    if (env.value(QStringLiteral("DISPLAY")).isEmpty() && env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return unreachable(why + QStringLiteral(" and no display can show its prompt"));
    if (names.reachable(kGnomeKeyring) && !names.reachable(kGnomePrompter))
        return unreachable(why + QStringLiteral(" and its prompter is not installed"));
    return {CredentialStoreReach::State::Prompting, why};
}

}  // namespace

QString sessionBusAddress(const QProcessEnvironment& env)
{
    const QString address = env.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    if (!address.isEmpty())
        return address;
    const QString runtime = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (runtime.isEmpty())
        return {};
    const QString socket = runtime + QStringLiteral("/bus");
    // Only a socket: QFileInfo tells it from a file or folder as "neither file nor directory".
    const QFileInfo info(socket);
    if (!info.exists() || info.isFile() || info.isDir() || info.isSymLink())
        return {};
    return QStringLiteral("unix:path=") + socket;
}

void probeSecretService(const QProcessEnvironment& env, QObject* context, ReachCallback done)
{
    const QString address = sessionBusAddress(env);
    if (address.isEmpty())
        return done(unreachable(QStringLiteral("no session bus")));

    // A connection of its own to the address found, so nothing here can make a library launch a bus.
    static int probes = 0;
    const QString connectionName = QStringLiteral("zorva-credential-probe-%1").arg(++probes);
    const QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName);
    const auto release = [connectionName] { QDBusConnection::disconnectFromBus(connectionName); };
    if (!bus.isConnected()) {
        const QString error = bus.lastError().message();
        release();
        return done(unreachable(QStringLiteral("the session bus does not answer: ") + error));
    }

    const BusNames names(bus);
    if (!names.owned(kSecrets)) {
        CredentialStoreReach reach;
        if (names.activatable().contains(kSecrets))
            // Started by the first call, and then locked: nothing has unlocked it at log-in.
            reach = promptingIfVisible(env, names, QStringLiteral("the secret service is not running yet"));
        else if (std::any_of(kKWallets.begin(), kKWallets.end(), [&](const QString& n) { return names.reachable(n); }))
            reach = {};
        else
            reach = unreachable(QStringLiteral("no secret service on the session bus"));
        release();
        return done(reach);
    }

    QDBusMessage ask =
        QDBusMessage::createMethodCall(kSecrets, QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, kStoreTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, env, names, release, done = std::move(done)] {
                         watcher->deleteLater();
                         const QDBusPendingReply<QDBusVariant> reply = *watcher;
                         CredentialStoreReach reach;
                         if (reply.isError() && reply.error().type() == QDBusError::NoReply)
                             reach = unreachable(QStringLiteral("the secret service does not answer"));
                         else if (reply.isError())
                             // No default keyring: the first write makes one, asking for its password.
                             reach = promptingIfVisible(env, names, QStringLiteral("no default keyring"));
                         else if (reply.value().variant().toBool())
                             reach = promptingIfVisible(env, names, QStringLiteral("the keyring is locked"));
                         else
                             reach.secretServiceUnlocked = true;
                         release();
                         done(reach);
                     });
}

}  // namespace zorva::engine
