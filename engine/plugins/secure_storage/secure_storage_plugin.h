#pragma once

#include "engine/plugin_registry.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

namespace zorva::engine {

// The answer of one credential-store call. `ok` is false when the store could not be asked or
// refused (no credential service, locked, denied); `found` tells a read whether the entry exists.
struct CredentialResult {
    bool ok = false;
    bool found = false;
    QString value;
    QString error;
};

using CredentialCallback = std::function<void(const CredentialResult&)>;

// Whether the credential store can answer, found out without waiting on the store itself.
// `Ready`: ask it with a short wait. `Prompting`: it will first show the user a prompt (to unlock
// or create a keyring), so an answer may take as long as the user does. `Unreachable`: asking
// would only wait for nothing; `reason` says why.
struct CredentialStoreReach {
    enum class State { Ready, Prompting, Unreachable };
    State state = State::Ready;
    QString reason;
    // Ready because the Secret Service answered with its default keyring unlocked.
    bool secretServiceUnlocked = false;
};

using ReachCallback = std::function<void(const CredentialStoreReach&)>;

// The operating system's credential store for the current user: small named texts kept outside
// the application's files. Calls answer later, on the UI thread, through `done`, which runs only
// while `context` is alive. A call may also never answer; callers bound their own wait.
class SecureStoragePlugin : public Plugin {
public:
    static constexpr const char* kRegistrarName = "secure_storage";

    virtual void read(const QString& name, QObject* context, CredentialCallback done) = 0;
    virtual void write(const QString& name, const QString& value, QObject* context, CredentialCallback done) = 0;
    virtual void remove(const QString& name, QObject* context, CredentialCallback done) = 0;
    // Answers through `done` (at once or later, on the UI thread, while `context` is alive) how
    // the store can be reached, without starting a store or a bus that is not there.
    virtual void probe(QObject* context, ReachCallback done);
};

// The credential store through QtKeychain (Secret Service or KWallet on Linux, the Credential
// Manager on Windows, the Keychain on macOS). It never falls back to a plain settings file.
class KeychainSecureStoragePlugin final : public SecureStoragePlugin {
public:
    explicit KeychainSecureStoragePlugin(QString service = QStringLiteral("zorva_id"));

    void read(const QString& name, QObject* context, CredentialCallback done) override;
    void write(const QString& name, const QString& value, QObject* context, CredentialCallback done) override;
    void remove(const QString& name, QObject* context, CredentialCallback done) override;
    // On Linux, the Secret Service (or KWallet) on the session bus; elsewhere always ready.
    void probe(QObject* context, ReachCallback done) override;

private:
    void readThroughKeychain(const QString& name, QObject* context, CredentialCallback done);

    QString service_;
    // The session bus on which a probe found the Secret Service unlocked, where QtKeychain keeps its
    // entries there: a read asks it straight (see secret_service_reader.h) before QtKeychain.
    QString secretServiceAddress_;
};

void registerSecureStoragePlugin(PluginRegistrar* registrar);

}  // namespace zorva::engine
