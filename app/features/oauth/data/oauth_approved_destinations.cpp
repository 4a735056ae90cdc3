/*
 * Keeps a record of the redirect destinations a user has allowed and answers whether a redirect
 * leads to one of them. Both coroutines first reduce the redirect with destinationOf, then read
 * the user id and the whole record from the store. isApproved only looks the destination up, while
 * approve adds it and writes the whole record back.
 */
#include "app/features/oauth/data/oauth_approved_destinations.h"

#include "app/core/storage/secure/secure_storage.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/link_host.h"
#include "app/core/utils/log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace zorva {

Q_LOGGING_CATEGORY(lcOAuthApproved, "zorva.oauth")

namespace {

// The record: {"<user id>": {"<client id>": ["https://host", ...]}}.
QCoro::Task<QJsonObject> readRecord(SecureStorage& store)
{
    auto reading = store.read(QString::fromLatin1(OAuthApprovedDestinations::kKey));
    const std::optional<QString> text = co_await std::move(reading);
    // Text that does not parse gives a null document, whose object() is empty, so a damaged record
    // reads as one without approvals.
    co_return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
}

QCoro::Task<QString> currentUser(SecureStorage& store)
{
    auto reading = store.read(QString::fromLatin1(SecureStorageService::kUserId));
    const std::optional<QString> user = co_await std::move(reading);
    co_return user.value_or(QString());
}

}  // namespace

QString OAuthApprovedDestinations::destinationOf(const QString& redirectUri)
{
    const QUrl url(redirectUri);
    // "app:cb" has no host and gives an empty text, which both callers take as nothing to look up
    // or keep.
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return url.scheme().toLower() + QStringLiteral("://") + asciiHost(url.host()).toLower();
}

QCoro::Task<bool> OAuthApprovedDestinations::isApproved(QString clientId, QString redirectUri)
{
    const QString destination = destinationOf(redirectUri);
    if (destination.isEmpty())
        co_return false;
    try {
        auto userTask = currentUser(store_);
        const QString user = co_await std::move(userTask);
        auto recordTask = readRecord(store_);
        const QJsonObject record = co_await std::move(recordTask);
        // A missing user or application falls through as an empty object or array, so contains()
        // answers false without separate checks.
        const QJsonArray approved = record.value(user).toObject().value(clientId).toArray();
        co_return approved.contains(destination);
    } catch (const std::exception& caught) {
        logHandled(lcOAuthApproved, QStringLiteral("[OAuthAuthorize] approved destinations unreadable"), caught);
        co_return false;
    }
}

QCoro::Task<> OAuthApprovedDestinations::approve(QString clientId, QString redirectUri)
{
    const QString destination = destinationOf(redirectUri);
    if (destination.isEmpty())
        co_return;
    try {
        auto userTask = currentUser(store_);
        const QString user = co_await std::move(userTask);
        auto recordTask = readRecord(store_);
        QJsonObject record = co_await std::move(recordTask);
        QJsonObject clients = record.value(user).toObject();
        QJsonArray approved = clients.value(clientId).toArray();
        // Already listed, so the store is not written again and the array holds no duplicates.
        if (approved.contains(destination))
            co_return;
        approved.append(destination);
        // The Qt JSON containers are values, not references into the record: the changed array
        // must go back into clients, and clients into record, or the write would lose it.
        clients.insert(clientId, approved);
        record.insert(user, clients);
        auto writing = store_.write(QString::fromLatin1(kKey),
                                    QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
        co_await std::move(writing);
    } catch (const std::exception& caught) {
        logHandled(lcOAuthApproved, QStringLiteral("[OAuthAuthorize] approved destination not kept"), caught);
    }
}

}  // namespace zorva
