#pragma once

#include "app/core/utils/ordered_json.h"
#include "app/features/billing/domain/billing_transaction_entity.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace zorva {

// The wallet's balance as the server answers it. Amounts stay decimal text of planck from the wire
// to the screen: they exceed 64 bits and are never rounded.
struct WalletBalanceEntity {
    QString balancePlanck;
    QString balanceMicroZrv;  // the balance in μZRV as the server writes it, shown as received
    std::optional<QString> custodialAddress;
    QList<BillingTransactionEntity> recentTx;  // missing or null decodes as empty

    // Strict: both amounts required as text; every "recentTx" element must decode. Fails with
    // JsonDecodeError.
    static WalletBalanceEntity fromJson(const QJsonValue& json);
    OrderedJson toJson() const;
    QString toString() const;

    bool operator==(const WalletBalanceEntity&) const = default;
};

size_t qHash(const WalletBalanceEntity& value, size_t seed = 0);

}  // namespace zorva
