/*
 * Maps the wallet's balance, with its recent operations nested inside, to and from JSON and to
 * readable text. The nested operations go through BillingTransactionEntity's own fromJson, toJson
 * and toString, so a change to that format changes this one too. List order is kept in each
 * direction.
 */
#include "app/features/billing/domain/wallet_balance_entity.h"

#include "app/core/utils/json_reader.h"
#include "app/core/utils/value_text.h"

#include <QStringList>

namespace zorva {

WalletBalanceEntity WalletBalanceEntity::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("WalletBalanceEntity"));
    WalletBalanceEntity balance;
    balance.balancePlanck = r.requiredString(QStringLiteral("balancePlanck"));
    balance.balanceMicroZrv = r.requiredString(QStringLiteral("balanceMicroZrv"));
    balance.custodialAddress = r.optionalString(QStringLiteral("custodialAddress"));
    // One malformed operation fails the whole balance, even when both amounts were read correctly.
    // The decoded list is a temporary that lives until the loop ends, so its elements can be moved
    // out.
    for (BillingTransactionEntity& tx :
         r.list<BillingTransactionEntity>(QStringLiteral("recentTx"), &BillingTransactionEntity::fromJson))
        balance.recentTx.append(std::move(tx));
    return balance;
}

OrderedJson WalletBalanceEntity::toJson() const
{
    OrderedJson recent = OrderedJson::array();
    for (const BillingTransactionEntity& tx : recentTx)
        recent.append(tx.toJson());
    return OrderedJson::object()
        .set(QStringLiteral("balancePlanck"), balancePlanck)
        .set(QStringLiteral("balanceMicroZrv"), balanceMicroZrv)
        .set(QStringLiteral("custodialAddress"), custodialAddress)
        .set(QStringLiteral("recentTx"), std::move(recent));
}

QString WalletBalanceEntity::toString() const
{
    // Each operation is turned into text first, because the field takes a list of texts.
    QStringList recent;
    for (const BillingTransactionEntity& tx : recentTx)
        recent << tx.toString();
    return ValueText("WalletBalanceEntity")
        .field("balancePlanck", balancePlanck)
        .field("balanceMicroZrv", balanceMicroZrv)
        .field("custodialAddress", custodialAddress)
        .field("recentTx", recent)
        .text();
}

size_t qHash(const WalletBalanceEntity& value, size_t seed) { return hashOfWritten(value, seed); }

}  // namespace zorva
