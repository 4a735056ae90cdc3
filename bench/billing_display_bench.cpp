// The wallet's display costs. Prints figures only.
//  1. Decoding a 10,000-operation transactions answer from its bytes and formatting every line
//     (title, subtitle with the date, amount, arrow): the target is under 50 ms, so the operations
//     screen fills at once.
//  2. `planckToMicroZrv` of a 30-digit amount: the time per call.
#include "app/features/billing/data/billing_remote_data_source.h"
#include "app/features/billing/domain/billing_display.h"
#include "app/l10n/app_localizations.h"
#include "bench/bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorva;
using namespace zorva::bench;

namespace {

// Makes a JSON answer in memory and times the billing code on it, first the decoding and
// formatting of whole operations, then one amount conversion in a tight loop. The answer is built
// before any timer starts, and its rows vary by index so that different types, signs and optional
// fields all pass through the formatters. Both measurements add the size of their results to a sum
// that is printed, which keeps the compiler from dropping the work. The medians come from the
// shared bench helper.
QByteArray transactionsAnswer(int count)
{
    static const char* kTypes[] = {"SPEND", "TOPUP", "REFUND", "ADJUSTMENT", "usage_charge"};
    static const char* kFeatures[] = {"voice_assistant", "web_search", "ai_twin", "outbound_call", "foo"};
    QJsonArray items;
    for (int i = 0; i < count; ++i) {
        // Row 1, for example, is a TOPUP of -2469134 created on 2026-03-02 at 01:05. The day runs
        // from 1 to 28, so every date is valid in March.
        QJsonObject tx{
            {"id", QStringLiteral("6f1c2a9e-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'))},
            {"type", kTypes[i % 5]},
            {"amountPlanck", QStringLiteral("%1%2").arg(i % 2 ? "-" : "").arg(1234567LL * (i + 1))},
            {"createdAt",
             QStringLiteral("2026-03-%1T%2:05:00.123456Z")
                 .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                 .arg(i % 24, 2, 10, QLatin1Char('0'))},
            {"status", "COMPLETED"},
        };
        // Rows 0, 3, 6 and so on go without a feature key, so the formatters meet operations with
        // and without one.
        if (i % 3)
            tx.insert("featureKey", kFeatures[i % 5]);
        if (i % 4 == 0)
            tx.insert("metadata", QJsonObject{{"durationSec", i}});
        items.append(tx);
    }
    return QJsonDocument(items).toJson(QJsonDocument::Compact);
}

// Each round reads one timer twice, after decoding and again after formatting, so the total
// contains the decoding time.
void decodeAndFormat(const AppLocalizations& texts)
{
    constexpr int kOperations = 10000;
    constexpr int kRounds = 15;
    const QByteArray bytes = transactionsAnswer(kOperations);
    std::vector<double> decodeMs, totalMs;
    qsizetype sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        // Parsing the bytes is inside the timed part, together with turning the array into
        // entities.
        const QList<BillingTransactionEntity> txs =
            BillingRemoteDataSource::decodeTransactions(QJsonDocument::fromJson(bytes).array());
        decodeMs.push_back(timer.nsecsElapsed() / 1e6);
        for (const BillingTransactionEntity& tx : txs) {
            sink += typeLabel(texts, tx).size() + txSubtitle(texts, tx).size() + txAmountText(tx).size();
            // The comparison adds 0 or 1, enough to make the icon choice count as used.
            sink += txIcon(tx) == TxArrow::DownLeft;
        }
        totalMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("transactions: %d operations (%lld bytes) decoded in %.2f ms, decoded and formatted in %.2f ms "
                "(median of %d; target < 50 ms) [%lld]\n",
                kOperations, static_cast<long long>(bytes.size()), median(decodeMs), median(totalMs), kRounds,
                static_cast<long long>(sink));
}

// Divides the time of a million calls by their number, because a single call is too short to time
// alone: 250 ms for the loop would be 250 ns per call.
void microZrvOf30Digits()
{
    constexpr int kCalls = 1000000;
    // Thirty digits do not fit a 64-bit integer, which ends at 19. The string is built once,
    // outside the loop.
    const QString amount = QStringLiteral("-123456789012345678901234567890");
    std::vector<double> nsPerCall;
    qsizetype sink = 0;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kCalls; ++i)
            sink += planckToMicroZrv(amount).size();
        nsPerCall.push_back(static_cast<double>(timer.nsecsElapsed()) / kCalls);
    }
    std::printf("planckToMicroZrv of a 30-digit amount: %.1f ns per call (median of 5 x %d) [%lld]\n",
                median(nsPerCall), kCalls, static_cast<long long>(sink));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto texts = createAppLocalizations(u"en");
    decodeAndFormat(*texts);
    microZrvOf30Digits();
    return 0;
}
