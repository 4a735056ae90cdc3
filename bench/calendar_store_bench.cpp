// The calendar's store with 2,000 events: reading them all (a fresh source that parses every
// entry on the UI thread, a warm one, and a fresh one whose read runs on a worker: the UI thread's
// share and when the worker is done), and a refresh that merges 2,000 server rows from the dev server, into
// an empty store and over the same rows again. The wall time of a refresh includes the server's
// answer. Prints, never fails.
//
//     calendar_store_bench [runs]

#include "app/core/testing/dev_server.h"
#include "app/core/utils/clock.h"
#include "app/features/calendar/calendar_test_support.h"
#include "bench/bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zorva;
using namespace zorva::testing;
using namespace zorva::bench;

namespace {

constexpr int kEvents = 2000;

double timed(const std::function<void()>& work)
{
    QElapsedTimer wall;
    wall.start();
    work();
    return double(wall.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    DevServer server;
    if (!server.start()) {
        std::fprintf(stderr, "dev server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    const Instant now = Clock::system().now().toUtc();
    CalendarWorld world(server, std::nullopt, now);
    // Two thousand events an hour apart, from a week ago: all inside the refresh window.
    const QJsonObject bulk{
        {"userId", world.me.userId}, {"count", kEvents}, {"from", now.addSeconds(-7 * 86400).toIsoString()}};
    if (world.control("POST", "/calendar/bulk", bulk).value("count").toInt() != kEvents) {
        std::fprintf(stderr, "the bulk hook failed\n");
        return 1;
    }

    int emissions = 0;
    auto listening = world.local->watchAll()->listen([&](const QList<CalendarEventEntity>&) { ++emissions; });

    std::printf("calendar store, %d events\n", kEvents);
    std::printf("%-22s %10s %10s %10s\n", "refresh", "wall ms", "emissions", "stored");
    auto refresh = [&](const char* label) {
        emissions = 0;
        const double ms = timed([&] { QCoro::waitFor(world.repo->refresh()); });
        std::printf("%-22s %10.1f %10d %10lld\n", label, ms, emissions,
                    static_cast<long long>(world.local->getAll().size()));
        return ms;
    };
    std::vector<double> writes;
    std::vector<double> merges;
    for (int run = 0; run < runs; ++run) {
        world.eventsBox().clear();
        writes.push_back(refresh("into an empty store"));
        merges.push_back(refresh("over the same rows"));
    }
    std::printf("refresh median ms: into an empty store %.1f, over the same rows %.1f (target under 150)\n",
                median(writes), median(merges));
    // The share of the server and the transport: the same window's rows alone.
    std::vector<double> fetches;
    const QString from = now.addSeconds(-CalendarRepositoryImpl::kWindowBackSeconds).toIsoString();
    const QString to = now.addSeconds(CalendarRepositoryImpl::kWindowAheadSeconds).toIsoString();
    for (int run = 0; run < runs; ++run)
        fetches.push_back(timed([&] { QCoro::waitFor(world.remote->getEvents(from, to)); }));
    std::printf("of which fetching the rows, median ms: %.1f\n", median(fetches));

    std::vector<double> cold;
    std::vector<double> warm;
    for (int run = 0; run < runs; ++run) {
        CalendarLocalDataSource fresh(world.storage->boxes);
        cold.push_back(timed([&] { fresh.getAll(); }));
        warm.push_back(timed([&] { fresh.getAll(); }));
    }
    std::printf("getAll of %lld events: parsing all median %.1f ms, warm median %.1f ms (target under 25)\n",
                static_cast<long long>(world.local->getAll().size()), median(cold), median(warm));
    // The same first read on a worker: what the UI thread pays to start it and to take its outcome
    // (goal under 25 ms together), and when the outcome is in.
    std::vector<double> starts;
    std::vector<double> takes;
    std::vector<double> done;
    for (int run = 0; run < runs; ++run) {
        CalendarLocalDataSource fresh(world.storage->boxes);
        QElapsedTimer wall;
        wall.start();
        starts.push_back(timed([&] { fresh.preload(); }));
        while (fresh.isPreloading() && wall.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        done.push_back(double(wall.nsecsElapsed()) / 1e6);
        takes.push_back(timed([&] { fresh.getAll(); }));
    }
    std::printf("getAll after a read on a worker: UI thread median %.1f ms to start it + %.1f ms for the first "
                "getAll (target under 25); the worker's outcome in after %.1f ms\n",
                median(starts), median(takes), median(done));
    return 0;
}
