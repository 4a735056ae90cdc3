/*
 * Keeps the entries in a map behind the coroutine interface of the secure store, without waiting
 * on anything. A failure switch makes the matching calls throw inside the coroutine, so the caller
 * meets the error when it awaits the task.
 */
#pragma once

#include "app/core/storage/secure/secure_storage.h"

#include <QMap>

#include <stdexcept>

namespace zorva::testing {

// A secure store in memory, with switches that make reads or writes fail as a broken store does.
class InMemorySecureStorage final : public SecureStorage {
public:
    QMap<QString, QString> entries;
    bool failReads = false;
    bool failWrites = false;
    // Counts attempts, removals and deleteAll included: a write that fails still adds one but
    // leaves `entries` unchanged.
    int writes = 0;

    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (failReads)
            throw SecureStorageError(QStringLiteral("store unavailable"));
        const auto it = entries.constFind(key);
        // A missing key gives nullopt, whereas a stored empty string comes back as a value.
        co_return it == entries.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        ++writes;
        if (failWrites)
            throw SecureStorageError(QStringLiteral("store unavailable"));
        entries.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        ++writes;
        if (failWrites)
            throw SecureStorageError(QStringLiteral("store unavailable"));
        entries.remove(key);
        co_return;
    }
    QCoro::Task<> deleteAll() override
    {
        ++writes;
        if (failWrites)
            throw SecureStorageError(QStringLiteral("store unavailable"));
        entries.clear();
        co_return;
    }
};

}  // namespace zorva::testing
