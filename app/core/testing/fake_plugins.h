#pragma once

#include "engine/plugins/connectivity/connectivity_plugin.h"
#include "engine/plugins/secure_storage/secure_storage_plugin.h"

#include <QMap>
#include <QString>

namespace zorva::testing {

// An in-memory credential store for tests: it answers at once, fails every call, or never answers.
class FakeSecureStoragePlugin final : public engine::SecureStoragePlugin {
public:
    enum class Mode { Available, Failing, Silent };

    void setMode(Mode mode) { mode_ = mode; }
    Mode mode() const { return mode_; }
    QMap<QString, QString>& entries() { return entries_; }
    int calls() const { return calls_; }

    void read(const QString& name, QObject* context, engine::CredentialCallback done) override;
    void write(const QString& name, const QString& value, QObject* context, engine::CredentialCallback done) override;
    void remove(const QString& name, QObject* context, engine::CredentialCallback done) override;

private:
    void answer(QObject* context, engine::CredentialCallback done, engine::CredentialResult result);

    Mode mode_ = Mode::Available;
    QMap<QString, QString> entries_;
    int calls_ = 0;
};

// A plugin whose reports a test makes.
class FakeConnectivityPlugin final : public engine::ConnectivityPlugin {
    Q_OBJECT
public:
    QList<engine::ConnectionKind> currentConnectivity() const override { return current_; }
    void report(const QList<engine::ConnectionKind>& kinds)
    {
        current_ = kinds;
        emit connectivityChanged(kinds);
    }

private:
    QList<engine::ConnectionKind> current_;
};

}  // namespace zorva::testing
