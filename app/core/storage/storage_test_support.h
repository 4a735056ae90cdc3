#pragma once

// Shared set-up of the storage tests: a fresh application-support directory, a secure store over
// an in-memory credential store, and access tokens of a given account.

#include "app/core/platform/secure_storage_desktop.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/secure_storage_service.h"
#include "engine/plugins/secure_storage/secure_storage_plugin.h"

#include <QCoroTask>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace zorva::testing {

inline void freshStorage(engine::FakeSecureStoragePlugin& credentials)
{
    QStandardPaths::setTestModeEnabled(true);
    BoxStore::instance().closeAll();
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    auto storage = std::make_unique<SecureStorageDesktop>(&credentials);
    QCoro::waitFor(storage->initialize());
    SecureStorage::setInstance(std::move(storage));
}

// An unsigned token shaped like the server's, carrying `sub`.
inline QString tokenOf(const QString& sub)
{
    const auto part = [](const QJsonObject& o) {
        return QString::fromLatin1(QJsonDocument(o).toJson(QJsonDocument::Compact).toBase64(
            QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part({{"alg", "HS256"}}) + "." + part({{"sub", sub}}) + ".c2ln";
}

inline void signIn(const QString& sub)
{
    SecureStorageService secure;
    QCoro::waitFor(secure.saveTokens(tokenOf(sub), "refresh-" + sub));
}

inline void signOut()
{
    SecureStorageService secure;
    QCoro::waitFor(secure.clearTokens());
}

}  // namespace zorva::testing
