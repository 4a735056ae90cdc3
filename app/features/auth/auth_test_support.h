#pragma once

// Small parts shared by the account tests: an in-memory secure store that can be told to fail,
// and a token shaped like the server's.

#include "app/core/platform/secure_storage.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>

#include <stdexcept>

namespace zorva::testing {

class MemorySecureStorage final : public SecureStorage {
public:
    QMap<QString, QString> entries;
    QSet<QString> failingKeys;  // writes and removals of these keys fail

    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (entries.contains(key))
            co_return std::optional<QString>(entries.value(key));
        co_return std::nullopt;
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        if (failingKeys.contains(key))
            throw SecureStorageError(QStringLiteral("write refused"));
        entries.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        if (failingKeys.contains(key))
            throw SecureStorageError(QStringLiteral("remove refused"));
        entries.remove(key);
        co_return;
    }
    QCoro::Task<> deleteAll() override
    {
        entries.clear();
        co_return;
    }
};

// An unsigned three-part token whose payload is `claims`.
inline QString jwtWith(const QJsonObject& claims)
{
    const auto part = [](const QJsonObject& o) {
        return QString::fromLatin1(QJsonDocument(o).toJson(QJsonDocument::Compact).toBase64(
            QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part({{"alg", "HS256"}}) + "." + part(claims) + ".c2ln";
}

}  // namespace zorva::testing
