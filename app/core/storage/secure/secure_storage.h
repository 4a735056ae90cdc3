#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace zorva {

// A secure-store operation that cannot be carried out (the store is not initialised yet).
class SecureStorageError : public std::runtime_error {
public:
    explicit SecureStorageError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The encrypted key-value store of small sensitive texts (tokens, PIN hash, settings). The app has
// one (the desktop store, made by setupDependencies over the credential-store plugin); tests use
// the testing library's in-memory store. initialize() must complete before any other call.
// Every operation runs on the UI thread; writes apply in the order they are issued.
class SecureStorage {
public:
    virtual ~SecureStorage() = default;

    virtual QCoro::Task<> initialize() = 0;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removing a missing key is no error.
    virtual QCoro::Task<> remove(QString key) = 0;
    // Removes every entry; the store itself and its key stay.
    virtual QCoro::Task<> deleteAll() = 0;
    // False when what is written lasts only until the app closes (no credential store could keep
    // the key this run); known once initialize() has completed.
    virtual bool keepsSecrets() const { return true; }
};

}  // namespace zorva
