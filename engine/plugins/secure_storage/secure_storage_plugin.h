#pragma once

#include "engine/plugin_registry.h"

#include <QObject>
#include <QMap>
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

// The operating system's credential store for the current user: small named texts kept outside
// the application's files. Calls answer later, on the UI thread, through `done`, which runs only
// while `context` is alive. A call may also never answer; callers bound their own wait.
class SecureStoragePlugin : public Plugin {
public:
    static constexpr const char* kRegistrarName = "secure_storage";

    virtual void read(const QString& name, QObject* context, CredentialCallback done) = 0;
    virtual void write(const QString& name, const QString& value, QObject* context, CredentialCallback done) = 0;
    virtual void remove(const QString& name, QObject* context, CredentialCallback done) = 0;
};

// The credential store through QtKeychain (Secret Service or KWallet on Linux, the Credential
// Manager on Windows, the Keychain on macOS). It never falls back to a plain settings file.
class KeychainSecureStoragePlugin final : public SecureStoragePlugin {
public:
    explicit KeychainSecureStoragePlugin(QString service = QStringLiteral("zorva_id"));

    void read(const QString& name, QObject* context, CredentialCallback done) override;
    void write(const QString& name, const QString& value, QObject* context, CredentialCallback done) override;
    void remove(const QString& name, QObject* context, CredentialCallback done) override;

private:
    QString service_;
};

// An in-memory credential store for tests: it answers at once, fails every call, or never answers.
class FakeSecureStoragePlugin final : public SecureStoragePlugin {
public:
    enum class Mode { Available, Failing, Silent };

    void setMode(Mode mode) { mode_ = mode; }
    Mode mode() const { return mode_; }
    QMap<QString, QString>& entries() { return entries_; }
    int calls() const { return calls_; }

    void read(const QString& name, QObject* context, CredentialCallback done) override;
    void write(const QString& name, const QString& value, QObject* context, CredentialCallback done) override;
    void remove(const QString& name, QObject* context, CredentialCallback done) override;

private:
    void answer(QObject* context, CredentialCallback done, CredentialResult result);

    Mode mode_ = Mode::Available;
    QMap<QString, QString> entries_;
    int calls_ = 0;
};

void registerSecureStoragePlugin(PluginRegistrar* registrar);

}  // namespace zorva::engine
