#pragma once

// The storage a test works on: a box store over a fresh application-support directory, the
// desktop secure store over an in-memory credential store, and sign-in helpers.

#include "app/core/storage/account_owner.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/secure/secure_storage_desktop.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/testing/fake_plugins.h"
#include "app/core/utils/clock.h"

#include <QCoroTask>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <memory>

namespace zorva::testing {

// An unsigned token shaped like the server's, carrying `sub`.
inline QString tokenOf(const QString& sub)
{
    const auto part = [](const QJsonObject& o) {
        return QString::fromLatin1(QJsonDocument(o)
                                       .toJson(QJsonDocument::Compact)
                                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part({{"alg", "HS256"}}) + "." + part({{"sub", sub}}) + ".c2ln";
}

// The application-support directory of a test, emptied.
inline QString freshAppDataDirectory()
{
    QStandardPaths::setTestModeEnabled(true);
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

struct StorageFixture {
    // `wipe` false keeps what an earlier fixture left on disk (a restart).
    explicit StorageFixture(bool wipe = true)
    {
        if (wipe)
            freshAppDataDirectory();
        boxes.useApplicationSupportDirectory();
        secureStore = std::make_unique<SecureStorageDesktop>(boxes, &credentials, Clock::system());
        QCoro::waitFor(secureStore->initialize());
        secure = std::make_unique<SecureStorageService>(*secureStore);
        owner = std::make_unique<AccountOwner>(*secure);
    }

    void signIn(const QString& sub) { QCoro::waitFor(secure->saveTokens(tokenOf(sub), "refresh-" + sub)); }
    void signOut() { QCoro::waitFor(secure->clearTokens()); }

    BoxStore boxes;
    FakeSecureStoragePlugin credentials;
    std::unique_ptr<SecureStorageDesktop> secureStore;
    std::unique_ptr<SecureStorageService> secure;
    std::unique_ptr<AccountOwner> owner;
};

}  // namespace zorva::testing
