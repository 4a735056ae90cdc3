// The REST client's cost per request on loopback: requests per second through DioClient's whole
// interceptor chain (token, device id, retry and paywall steps, JSON decoding) against a bare
// QNetworkAccessManager asking the same dev server, side by side. Prints figures only.
#include "app/core/api/dio_client.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/wait.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorva;
using namespace zorva::testing;

namespace {

constexpr int kRequests = 400;
constexpr int kRounds = 5;  // alternating raw and chain runs; the median is the figure to read

// Sends the requests in waves of `parallel` and waits for a whole wave before the next: 20
// requests with 8 in parallel go out as 8, 8 and 4. The manager is held by reference and must
// outlive the task, while the URL is copied into it.
QCoro::Task<int> rawBatch(QNetworkAccessManager& nam, QUrl url, int count, int parallel)
{
    int done = 0;
    std::vector<QNetworkReply*> inFlight;
    while (done < count) {
        inFlight.clear();
        // `done` stands still while a wave is filled, so the requests already in it are added to
        // keep the total from passing `count`.
        for (int i = 0; i < parallel && done + int(inFlight.size()) < count; ++i) {
            QNetworkRequest request(url);
            request.setRawHeader("Content-Type", "application/json");
            request.setRawHeader("Accept", "application/json");
            request.setRawHeader("Authorization", "Bearer bench-token");
            inFlight.push_back(nam.get(request));
        }
        for (QNetworkReply* reply : inFlight) {
            // Replies are awaited in the order sent; one that has finished meanwhile does not hold
            // the loop up, so a wave lasts as long as its slowest request.
            co_await reply;
            reply->readAll();
            // The caller owns the reply. Deletion is put off to the event loop because this
            // coroutine may have been resumed from the reply's own signal.
            reply->deleteLater();
            ++done;
        }
    }
    co_return done;
}

// The same waves as rawBatch, so that the two rates can be compared. QCoro tasks start when they
// are created, which puts the whole wave under way before the first co_await.
QCoro::Task<int> chainBatch(DioClient& dio, int count, int parallel)
{
    int done = 0;
    while (done < count) {
        std::vector<QCoro::Task<QJsonValue>> inFlight;
        for (int i = 0; i < parallel && done + int(inFlight.size()) < count; ++i)
            inFlight.push_back(dio.get(QStringLiteral("/health")));
        for (auto& task : inFlight) {
            co_await task;
            ++done;
        }
    }
    co_return done;
}

// Takes a function rather than a finished task, because a task would begin sending before the
// timer starts. The rate comes from the count the batch returns: 400 requests in 0.2 s give 2000.
template <typename Make> double requestsPerSecond(Make make)
{
    QElapsedTimer timer;
    timer.start();
    const auto out = run(make());
    const double seconds = timer.nsecsElapsed() / 1e9;
    // A batch that ended without a result has rate 0, which the callers check for before they
    // divide.
    if (!out.value)
        return 0;
    return *out.value / seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    DevServer server;
    if (!server.start()) {
        std::fprintf(stderr, "dev server did not start: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    const QString base = server.baseUrl().toString();
    EndpointService endpoints({base, {}, {base}}, EndpointCacheOpener{}, Clock::system());
    auto tokens = std::make_shared<MemoryTokenStore>();
    // The same token that rawBatch writes into its header by hand.
    tokens->access = QStringLiteral("bench-token");
    auto dio =
        DioClient::create(std::make_unique<AuthInterceptor>(DioClient::createRefreshClient(endpoints), tokens),
                          std::make_shared<FixedDeviceId>(QStringLiteral("bench-device")), endpoints, Clock::system());
    QNetworkAccessManager nam;
    const QUrl health(base + QStringLiteral("/health"));

    // Warm both connections up.
    run(rawBatch(nam, health, 20, 1));
    run(chainBatch(*dio, 20, 1));

    std::printf("REST client overhead on loopback, %d requests per run, GET /health\n", kRequests);
    std::printf("%-10s %-6s %14s %14s %10s %16s\n", "parallel", "round", "raw req/s", "chain req/s", "chain/raw",
                "extra us/request");
    // One at a time, then waves of 8, which makes 50 waves for 400 requests.
    for (int parallel : {1, 8}) {
        std::vector<double> raws, chains;
        for (int round = 1; round <= kRounds; ++round) {
            // Both kinds run within each round, so a slow spell of the machine tends to touch both
            // and not just one.
            const double raw = requestsPerSecond([&] { return rawBatch(nam, health, kRequests, parallel); });
            const double chain = requestsPerSecond([&] { return chainBatch(*dio, kRequests, parallel); });
            raws.push_back(raw);
            chains.push_back(chain);
            // 1e6 divided by a rate is the microseconds per request: 4000 raw and 2500 through the
            // chain give 400 - 250 = 150 extra. With 8 in parallel this is a share of the elapsed
            // time, not the delay of a single request.
            const double extraUs = (raw > 0 && chain > 0) ? (1e6 / chain - 1e6 / raw) : 0;
            std::printf("%-10d %-6d %14.0f %14.0f %9.1f%% %16.1f\n", parallel, round, raw, chain,
                        raw > 0 ? 100.0 * chain / raw : 0.0, extraUs);
        }
        // Each list is sorted by itself, so the two medians (index 2 of 5) may come from different
        // rounds, and the last row compares medians instead of taking the median of the rounds'
        // ratios.
        std::sort(raws.begin(), raws.end());
        std::sort(chains.begin(), chains.end());
        const double raw = raws[raws.size() / 2], chain = chains[chains.size() / 2];
        std::printf("%-10d %-6s %14.0f %14.0f %9.1f%% %16.1f\n", parallel, "median", raw, chain,
                    raw > 0 ? 100.0 * chain / raw : 0.0, (raw > 0 && chain > 0) ? (1e6 / chain - 1e6 / raw) : 0.0);
    }
    return 0;
}
