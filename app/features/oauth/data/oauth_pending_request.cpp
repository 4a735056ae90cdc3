/*
 * Saves a consent location with the time of saving and gives it back once if it is fresh enough.
 * save and consume share only the stored record and the clock.
 */
#include "app/features/oauth/data/oauth_pending_request.h"

#include "app/core/storage/secure_storage_oauth_pending.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/instant.h"
#include "app/core/utils/ordered_json.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace zorva {

OAuthPendingRequest::OAuthPendingRequest(std::shared_ptr<SecureStorageOAuthPending> store, Clock& clock)
    : store_(std::move(store)), clock_(clock)
{
}

QCoro::Task<> OAuthPendingRequest::save(QString location)
{
    // OrderedJson keeps uri before savedAt; a QJsonObject would sort them the other way round.
    OrderedJson record = OrderedJson::object();
    record.set(QStringLiteral("uri"), location).set(QStringLiteral("savedAt"), clock_.now().toLocal().toIsoString());
    co_await store_->write(QString::fromUtf8(record.toJson()));
}

QCoro::Task<std::optional<QString>> OAuthPendingRequest::consume()
{
    const std::optional<QString> text = co_await store_->read();
    if (!text)
        co_return std::nullopt;
    std::optional<QString> location;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    const QJsonObject record = doc.object();
    const QJsonValue uri = record.value(QStringLiteral("uri"));
    const QJsonValue savedAtText = record.value(QStringLiteral("savedAt"));
    if (doc.isObject() && uri.isString() && savedAtText.isString()) {
        const std::optional<Instant> savedAt = Instant::parse(savedAtText.toString());
        // save writes local time, so a text that parses as UTC is not one of its records.
        if (savedAt && !savedAt->isUtc()) {
            const std::int64_t age = savedAt->microsecondsTo(clock_.now());
            // 299.999 s passes and 300 s does not; a clock set back gives a negative age.
            if (age >= 0 && age < kMaxAgeUs)
                location = uri.toString();
        }
    }
    // Cleared before the answer, so a failing clear ends in its exception and not in a location.
    co_await store_->clear();
    co_return location;
}

}  // namespace zorva
