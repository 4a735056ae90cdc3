/*
 * Turns wallet records into the text that views show. Amounts are shifted as digit strings, dates
 * go through an instant to local calendar fields, and names are looked up in the reader's texts.
 * One credit test decides both the sign of an amount and the direction of its arrow, so the two
 * agree. Input that cannot be read or is not known falls through to the caller as it came. A
 * compile-time check ties the table of feature names to the shared feature order.
 */
#include "app/features/billing/domain/billing_display.h"

#include "app/core/utils/instant.h"
#include "app/l10n/app_localizations.h"

#include <QtGlobal>

#include <cstdio>
#include <ctime>

#include <string_view>

namespace zorva {

namespace {

constexpr int kPlanckDigitsPerMicroZrv = 6;
const QString kMicroZrvSuffix = QStringLiteral(" \u03BCZRV");

// Compares with '0' to '9' because QChar::isDigit would also accept the digits of other scripts.
// Empty text is refused, which is how "" and a lone "-" come back unchanged from planckToMicroZrv.
bool isAsciiDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// The local calendar fields of a moment, from the C library: QDateTime's local time reads the zone
// again on every conversion, which alone took most of the time of formatting a long operations list.
std::optional<std::tm> localFields(std::int64_t microsecondsSinceEpoch)
{
    constexpr std::int64_t kUsPerSecond = 1000000;
    // Integer division cuts toward zero: -1500000 gives -1 with a remainder of -500000, and the
    // step below makes it -2, the second in which that moment lies.
    std::int64_t seconds = microsecondsSinceEpoch / kUsPerSecond;
    if (microsecondsSinceEpoch % kUsPerSecond < 0)
        --seconds;  // toward the earlier second, as the clock reads before the epoch
    const auto time = static_cast<std::time_t>(seconds);
    std::tm fields{};
#ifdef Q_OS_WIN
    // The Windows function takes its arguments in the opposite order and returns zero on success,
    // where localtime_r returns a null pointer on failure. Both write into the caller's struct,
    // not a shared static one.
    if (localtime_s(&fields, &time) != 0)
        return std::nullopt;
#else
    if (!localtime_r(&time, &fields))
        return std::nullopt;
#endif
    return fields;
}

}  // namespace

QString planckToMicroZrv(const QString& planck)
{
    // Division by 10^6 on the digit string itself: no integer type holds every amount, and text in
    // and text out needs no arithmetic beyond moving the decimal point.
    const bool negative = planck.startsWith(QLatin1Char('-'));
    const QStringView digits = QStringView(planck).mid(negative ? 1 : 0);
    if (!isAsciiDigits(digits))
        return planck;

    // The last six digits are the fraction. "1500000" splits after one digit into "1" and
    // "500000"; "1" has too few digits, so the split is 0 and the whole part stays empty.
    const qsizetype split = std::max<qsizetype>(0, digits.size() - kPlanckDigitsPerMicroZrv);
    QStringView whole = digits.left(split);
    while (!whole.isEmpty() && whole.front() == QLatin1Char('0'))
        whole = whole.mid(1);
    QStringView fraction = digits.mid(split);
    while (!fraction.isEmpty() && fraction.back() == QLatin1Char('0'))
        fraction.chop(1);

    QString out;
    out.reserve(planck.size() + 2);
    if (negative)
        out += QLatin1Char('-');
    if (whole.isEmpty())
        out += QLatin1Char('0');
    else
        out += whole;
    // "1000000" has only zeros after the split, so nothing is left here and the result is "1"
    // without a point. For "1" the remainder has one digit, so five zeros go before it:
    // "0.000001". The count uses the remainder's length before its trailing zeros were cut.
    if (!fraction.isEmpty()) {
        out += QLatin1Char('.');
        // The fraction is the remainder padded to six digits: the zeros it lost on the left.
        out += QString(kPlanckDigitsPerMicroZrv - (digits.size() - split), QLatin1Char('0'));
        out += fraction;
    }
    return out;
}

QString priceText(std::int64_t priceEurCents)
{
    const bool negative = priceEurCents < 0;
    // Unsigned, so that the most negative value has a magnitude too.
    const std::uint64_t cents =
        negative ? 0 - static_cast<std::uint64_t>(priceEurCents) : static_cast<std::uint64_t>(priceEurCents);
    // The remainder is padded to two digits: 5 cents give "0" and "05". The sign is added apart,
    // since -5 / 100 is 0 and would lose it.
    return (negative ? QStringLiteral("-") : QString()) + QString::number(cents / 100) + QLatin1Char('.')
        + twoDigits(static_cast<int>(cents % 100));
}

QString packageName(const BillingPackageEntity& package, const QString& languageCode)
{
    // The server names its packages in English at least; the reader's language comes first.
    for (const QString& language : {languageCode, QStringLiteral("en")})
        if (const auto it = package.label.constFind(language); it != package.label.cend())
            return it.value();
    return package.id;
}

std::optional<QStringList> packageHighlights(const BillingPackageEntity& package, const QString& languageCode)
{
    // An entry that holds an empty list is returned as an empty list; only the lack of both
    // languages gives nullopt, so callers can tell the two apart.
    for (const QString& language : {languageCode, QStringLiteral("en")})
        if (const auto it = package.highlights.constFind(language); it != package.highlights.cend())
            return it.value();
    return std::nullopt;
}

bool isCreditTx(const BillingTransactionEntity& tx)
{
    // Upper case makes the word tests ignore case, so "topup_bonus" counts as a top-up.
    const QString type = tx.type.toUpper();
    // Credit words are tested before debit words. With the order swapped, "REFUND_CHARGE" would
    // match CHARGE and turn into a debit.
    if (type.startsWith(QLatin1String("TOPUP")) || type.contains(QLatin1String("REFUND"))
        || type.contains(QLatin1String("CREDIT")))
        return true;
    if (type.contains(QLatin1String("SPEND")) || type.contains(QLatin1String("DEBIT"))
        || type.contains(QLatin1String("CHARGE")))
        return false;
    return !tx.amountPlanck.startsWith(QLatin1Char('-'));
}

QString typeLabel(const AppLocalizations& texts, const BillingTransactionEntity& tx)
{
    // Same words and order as isCreditTx, except that CREDIT has no title: "credit_promo" is a
    // credit but shows its type, in the case received.
    const QString type = tx.type.toUpper();
    if (type.startsWith(QLatin1String("TOPUP")))
        return texts.billingTxTypeTopup();
    if (type.contains(QLatin1String("REFUND")))
        return texts.billingTxTypeRefund();
    if (type.contains(QLatin1String("SPEND")) || type.contains(QLatin1String("DEBIT"))
        || type.contains(QLatin1String("CHARGE")))
        return texts.billingTxTypeSpend();
    return tx.type;
}

TxArrow txIcon(const BillingTransactionEntity& tx) { return isCreditTx(tx) ? TxArrow::DownLeft : TxArrow::UpRight; }

QString txSubtitle(const AppLocalizations& texts, const BillingTransactionEntity& tx)
{
    const QString date = formatIsoDate(tx.createdAt);
    const std::optional<QString> feature = featureLabel(texts, tx.featureKey);
    // A key that is present but empty comes back from featureLabel as empty text; without the
    // second test the line would begin with the separator.
    if (!feature || feature->isEmpty())
        return date;
    return *feature + QStringLiteral(" \u00B7 ") + date;
}

QString txAmountText(const BillingTransactionEntity& tx)
{
    // The amount's own minus goes first, because the sign comes from isCreditTx: a REFUND of
    // "-1000000" reads "+1", not "+-1".
    const QString amount = tx.amountPlanck.startsWith(QLatin1Char('-')) ? tx.amountPlanck.mid(1) : tx.amountPlanck;
    return (isCreditTx(tx) ? QStringLiteral("+") : QStringLiteral("-")) + planckToMicroZrv(amount) + kMicroZrvSuffix;
}

QString formatIsoDate(const QString& iso)
{
    const std::optional<Instant> instant = Instant::parse(iso);
    if (!instant)
        return iso;
    const std::optional<std::tm> local = localFields(instant->microsecondsSinceEpoch());
    if (!local)
        return iso;
    // "DD.MM.YYYY HH:mm" written straight into one buffer: this runs once per line of a long list.
    char text[40];
    // tm_mon counts from 0 and tm_year from 1900. The year is widened before the addition so that
    // a large one cannot overflow int.
    const int size = std::snprintf(text, sizeof text, "%02d.%02d.%lld %02d:%02d", local->tm_mday, local->tm_mon + 1,
                                   static_cast<long long>(local->tm_year) + 1900, local->tm_hour, local->tm_min);
    return QString::fromLatin1(text, size);
}

namespace {

// Holds pointers to member functions, not strings: the table can then be constexpr, and the words
// are read from whichever AppLocalizations the caller passes. Features without a longer name
// repeat the short one.
struct FeatureNames {
    const char* key;
    QString (AppLocalizations::*shortName)() const;
    QString (AppLocalizations::*longName)() const;
};

// In the feature order; a key not here is shown as it is.
constexpr FeatureNames kFeatureNames[] = {
    {"voice_assistant", &AppLocalizations::billingFeatureVoiceAssistant,
     &AppLocalizations::billingFeatureVoiceAssistant},
    {"web_search", &AppLocalizations::billingFeatureWebSearch, &AppLocalizations::billingFeatureWebSearch},
    {"ai_twin", &AppLocalizations::billingFeatureAiTwin, &AppLocalizations::billingFeatureAiTwinLong},
    {"outbound_call", &AppLocalizations::billingFeatureOutboundCall, &AppLocalizations::billingFeatureOutboundCallLong},
    {"whisper_transcribe", &AppLocalizations::billingFeatureWhisperTranscribe,
     &AppLocalizations::billingFeatureWhisperTranscribe},
    {"meeting_summary", &AppLocalizations::billingFeatureMeetingSummary,
     &AppLocalizations::billingFeatureMeetingSummary},
};

// Compares the keys position by position, then the lengths. A table that is too short fails the
// build as well, since reading past an array's end is not a constant expression.
constexpr bool namesFollowTheFeatureOrder()
{
    for (std::size_t i = 0; i < kBillingFeatureOrder.size(); ++i)
        if (std::string_view(kFeatureNames[i].key) != kBillingFeatureOrder[i])
            return false;
    return std::size(kFeatureNames) == kBillingFeatureOrder.size();
}
static_assert(namesFollowTheFeatureOrder());

// The pointer refers to the static table, so it stays valid; null means that the key is not listed
// and the caller shows the key itself.
const FeatureNames* namesOf(const QString& featureKey)
{
    for (const FeatureNames& names : kFeatureNames)
        if (featureKey == QLatin1String(names.key))
            return &names;
    return nullptr;
}

}  // namespace

std::optional<QString> featureLabel(const AppLocalizations& texts, const std::optional<QString>& featureKey)
{
    if (!featureKey)
        return std::nullopt;
    const FeatureNames* names = namesOf(*featureKey);
    return names ? (texts.*(names->shortName))() : *featureKey;
}

QString featureLabelLong(const AppLocalizations& texts, const QString& featureKey)
{
    const FeatureNames* names = namesOf(featureKey);
    return names ? (texts.*(names->longName))() : featureKey;
}

QString unitName(const AppLocalizations& texts, const QString& unit)
{
    if (unit == QLatin1String("minute"))
        return texts.billingUnitMinute();
    if (unit == QLatin1String("request"))
        return texts.billingUnitRequest();
    if (unit == QLatin1String("token"))
        return texts.billingUnitToken();
    // Both spellings of the unit give the same word.
    if (unit == QLatin1String("token_1k") || unit == QLatin1String("tokens_1k"))
        return texts.billingUnitTokens1k();
    if (unit == QLatin1String("call"))
        return texts.billingUnitCall();
    return unit;
}

QString unitPriceText(const AppLocalizations& texts, const QString& costUsdPerUnit, const QString& markupMultiplier,
                      const QString& unit)
{
    return QLatin1Char('$') + costUsdPerUnit + QStringLiteral(" × ") + markupMultiplier + QStringLiteral(" / ")
        + unitName(texts, unit);
}

}  // namespace zorva
