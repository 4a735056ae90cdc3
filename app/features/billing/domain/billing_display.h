#pragma once

#include "app/features/billing/domain/billing_package_entity.h"
#include "app/features/billing/domain/billing_transaction_entity.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace zorva {

class AppLocalizations;

// The display rules every wallet view shares. Pure functions: money stays decimal text from the
// wire to the screen (never a double, never a 64-bit integer) and nothing here ever fails; an
// amount or a date that cannot be read is shown as received.

// The six AI features with names of their own, in the order every list of features takes.
inline constexpr std::array<const char*, 6> kBillingFeatureOrder = {
    "voice_assistant", "web_search", "ai_twin", "outbound_call", "whisper_transcribe", "meeting_summary",
};

// Planck text in μZRV (1 μZRV = 1,000,000 planck): "1500000" gives "1.5", "-2500000" "-2.5", "1"
// "0.000001". No grouping and no rounding, at any length. Only one optional leading "-" followed by
// ASCII digits is an amount; any other text (empty, "+5", " 5", "--5", "12.5") comes back unchanged.
QString planckToMicroZrv(const QString& planck);

// Whole euro cents as euros with exactly two decimals: 990 gives "9.90", 5 gives "0.05".
QString priceText(std::int64_t priceEurCents);

// The package's name in the reader's language (`languageCode`), else its "en" label, else its id.
// A present entry wins even when it is empty.
QString packageName(const BillingPackageEntity& package, const QString& languageCode);
// The package's highlights, chosen as packageName chooses; nothing when neither language is there.
std::optional<QStringList> packageHighlights(const BillingPackageEntity& package, const QString& languageCode);

// Whether an operation adds to the wallet, read from its type first and its amount's sign last:
// "TOPUP…", "…REFUND…" or "…CREDIT…" is a credit, then "…SPEND…", "…DEBIT…" or "…CHARGE…" a debit
// (so REFUND_CHARGE is a credit), else a credit unless the amount begins with "-".
bool isCreditTx(const BillingTransactionEntity& tx);
// The operation's title: top-up, refund or spend in the table's words, else its type as received.
QString typeLabel(const AppLocalizations& texts, const BillingTransactionEntity& tx);

enum class TxArrow { DownLeft, UpRight };  // credit, debit
TxArrow txIcon(const BillingTransactionEntity& tx);

// The operation's second line: the feature's short name when it has one, then the date text,
// joined by " · ".
QString txSubtitle(const AppLocalizations& texts, const BillingTransactionEntity& tx);
// The operation's amount: its sign from isCreditTx (never from the amount's own sign), then the
// μZRV text of the amount without one leading "-", then " μZRV".
QString txAmountText(const BillingTransactionEntity& tx);

// An ISO-8601 date and time in local time as "DD.MM.YYYY HH:mm" (the year unpadded); text that does
// not parse comes back unchanged.
QString formatIsoDate(const QString& iso);

// The name of a price unit: the table's word for "minute", "request", "token", "token_1k" or
// "tokens_1k" and "call"; any other unit as it is.
QString unitName(const AppLocalizations& texts, const QString& unit);
// A price-book price as received, nothing computed: "$" cost " × " markup " / " unit name.
QString unitPriceText(const AppLocalizations& texts, const QString& costUsdPerUnit, const QString& markupMultiplier,
                      const QString& unit);

// The feature's short name: the table's name for the six known keys (compared exactly), any other
// key as it is, nothing for no key.
std::optional<QString> featureLabel(const AppLocalizations& texts, const std::optional<QString>& featureKey);
// The feature's long name, as featureLabel chooses.
QString featureLabelLong(const AppLocalizations& texts, const QString& featureKey);

}  // namespace zorva
