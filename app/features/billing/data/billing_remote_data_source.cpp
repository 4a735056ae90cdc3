/*
 * Sends each wallet operation as one REST request through the DioClient held in dio_ and turns the
 * answer into typed records. An answer that is a single object goes straight to its entity's
 * fromJson, while a list passes through decodeList, which adds the position of a bad element to
 * the error. The methods are coroutines that keep nothing between calls, so they can run in any
 * order, and a failure reaches the awaiting caller as an exception.
 */
#include "app/features/billing/data/billing_remote_data_source.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/ordered_json.h"
#include "app/core/utils/url_escape.h"

namespace zorva {

namespace {

// A list answer, all or nothing: one element of the wrong shape fails the whole answer. Reentrant
// (the transactions are decoded on a worker).
template <typename T> QList<T> decodeList(const QJsonValue& body, const QString& what)
{
    // QJsonValue::toArray gives an empty array for anything that is not one, so without this check
    // {"items": []} would pass as a successful empty list.
    if (!body.isArray())
        throw JsonDecodeError(what + QStringLiteral(": expected a list"));
    const QJsonArray elements = body.toArray();
    QList<T> out;
    out.reserve(elements.size());
    for (qsizetype i = 0; i < elements.size(); ++i) {
        // The label and index go in front of the element's own message: a fault in the second
        // transaction reads "transactions[1]: ...". Other exception types pass through unchanged.
        try {
            out.append(T::fromJson(jsonObject(elements.at(i), what)));
        } catch (const JsonDecodeError& e) {
            throw JsonDecodeError(QStringLiteral("%1[%2]: %3").arg(what).arg(i).arg(e.message()));
        }
    }
    return out;
}

}  // namespace

QCoro::Task<WalletBalanceEntity> BillingRemoteDataSource::getBalance()
{
    co_return co_await dio_->get<WalletBalanceEntity>(QStringLiteral("/billing/balance"), QueryParams(),
                                                      &WalletBalanceEntity::fromJson);
}

QCoro::Task<QList<BillingPackageEntity>> BillingRemoteDataSource::getPackages()
{
    const auto decode = [](const QJsonValue& body) {
        return decodeList<BillingPackageEntity>(body, QStringLiteral("packages"));
    };
    co_return co_await dio_->get<QList<BillingPackageEntity>>(QStringLiteral("/billing/packages"), QueryParams(),
                                                              decode);
}

// A normal return is the caller's only sign that the purchase was confirmed; an empty 200 answer
// throws JsonDecodeError.
QCoro::Task<> BillingRemoteDataSource::purchase(QString packageId)
{
    // The answer's content is not used, but anything other than an object means the purchase was
    // not confirmed.
    co_await dio_->post<QJsonObject>(QStringLiteral("/billing/purchase/") + escapePathSegment(packageId));
}

QCoro::Task<QList<BillingTransactionEntity>> BillingRemoteDataSource::getTransactions()
{
    // The decoder is a static function that works on its argument alone, so the worker shares no
    // state with this object.
    co_return co_await dio_->getDecodedOffUiThread<QList<BillingTransactionEntity>>(
        QStringLiteral("/billing/transactions"), QueryParams(), &BillingRemoteDataSource::decodeTransactions);
}

QList<BillingTransactionEntity> BillingRemoteDataSource::decodeTransactions(const QJsonValue& body)
{
    return decodeList<BillingTransactionEntity>(body, QStringLiteral("transactions"));
}

QCoro::Task<QList<PricebookItemEntity>> BillingRemoteDataSource::getPricebook()
{
    const auto decode = [](const QJsonValue& body) {
        return decodeList<PricebookItemEntity>(body, QStringLiteral("pricebook"));
    };
    co_return co_await dio_->get<QList<PricebookItemEntity>>(QStringLiteral("/billing/pricebook"), QueryParams(),
                                                             decode);
}

QCoro::Task<QList<FeatureToggleEntity>> BillingRemoteDataSource::getToggles()
{
    const auto decode = [](const QJsonValue& body) {
        return decodeList<FeatureToggleEntity>(body, QStringLiteral("toggles"));
    };
    co_return co_await dio_->get<QList<FeatureToggleEntity>>(QStringLiteral("/billing/settings/toggles"), QueryParams(),
                                                             decode);
}

QCoro::Task<FeatureToggleEntity> BillingRemoteDataSource::setToggle(QString featureKey, bool enabled)
{
    // The key travels in the path and only the new value in the body. The answer is one object,
    // hence fromJson without decodeList.
    co_return co_await dio_->patch<FeatureToggleEntity>(
        QStringLiteral("/billing/settings/toggles/") + escapePathSegment(featureKey),
        OrderedJson::object().set(QStringLiteral("enabled"), enabled), &FeatureToggleEntity::fromJson);
}

}  // namespace zorva
