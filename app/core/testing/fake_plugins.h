#pragma once

#include "engine/plugins/connectivity/connectivity_plugin.h"
#include "engine/plugins/secure_storage/secure_storage_plugin.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

namespace zorva::testing {

// An in-memory credential store for tests: it answers at once, fails every call, never answers, or
// holds its answers (as Available would give them) until the test releases them. Its probe reports
// what the test set (ready by default).
class FakeSecureStoragePlugin final : public engine::SecureStoragePlugin {
public:
    enum class Mode { Available, Failing, Silent, Held };

    void setMode(Mode mode) { mode_ = mode; }
    Mode mode() const { return mode_; }
    QMap<QString, QString>& entries() { return entries_; }
    int calls() const { return calls_; }

    void read(const QString& name, QObject* context, engine::CredentialCallback done) override;
    void write(const QString& name, const QString& value, QObject* context, engine::CredentialCallback done) override;
    void remove(const QString& name, QObject* context, engine::CredentialCallback done) override;

    void setReach(engine::CredentialStoreReach reach) { reach_ = std::move(reach); }
    void probe(QObject* context, engine::ReachCallback done) override;
    // Gives the answers held so far; returns how many there were.
    int releaseHeld();

private:
    void answer(QObject* context, engine::CredentialCallback done, engine::CredentialResult result);

    Mode mode_ = Mode::Available;
    engine::CredentialStoreReach reach_;
    QList<std::function<void()>> held_;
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
