// Visits of the calendar and notes pages with 5,000 items on the dev server and in the store, as a
// user opening the page again meets them: the time from making the page to its first painted frame
// (the first visit of a run, and the median of later ones), and the longest UI-thread block while
// the page's refresh against the server runs with the page open; for the calendar also the first
// visit of a later run of the program, whose store is on disk but not yet read (the median of
// `runs` such visits over a fresh store source: opened as the store's read starts on its worker,
// with the time until the events show, and opened once that read is done); the notes page with
// 5,000 notes and again with 10,000. Goals: a first visit under 100 ms, later ones under 50 ms, no
// block over 50 ms. Wall-clock times, UI-thread CPU in brackets. Prints, never fails.
//
//     page_visits_bench [runs]

#include "app/core/testing/dev_server.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/clock.h"
#include "app/features/calendar/calendar_test_support.h"
#include "app/features/calendar/data/calendar_server_calls.h"
#include "app/features/calendar/presentation/calendar_screen.h"
#include "app/features/notes/notes_test_support.h"
#include "app/features/notes/presentation/notes_list_model.h"
#include "app/features/notes/presentation/notes_screen.h"
#include "app/l10n/localization_scope.h"
#include "bench/bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zorva;
using namespace zorva::testing;
using namespace zorva::bench;

namespace {

constexpr int kItems = 5000;

struct Visit {
    double wallMs = 0;
    double cpuMs = 0;
};

// Makes the page in `window`, shows it and paints one frame; the page is left open.
Visit visit(QWidget& window, const std::function<QWidget*()>& make)
{
    QElapsedTimer wall;
    const double cpu = threadCpuMs();
    wall.start();
    QWidget* page = make();
    window.layout()->addWidget(page);
    page->show();
    window.repaint();
    return {double(wall.nsecsElapsed()) / 1e6, threadCpuMs() - cpu};
}

void closePages(QWidget& window)
{
    for (QWidget* page : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete page;
    QCoreApplication::processEvents();
}

// The longest UI-thread block while `refresh` runs (its answers come through the event loop).
double longestBlockDuring(QCoro::Task<> refresh)
{
    StallMeter meter;
    meter.reset();
    QCoro::waitFor(std::move(refresh));
    QCoreApplication::processEvents();
    return meter.longestMs();
}

void report(const char* page, const std::vector<Visit>& visits, const std::vector<double>& blocks)
{
    std::vector<double> later;
    std::vector<double> laterCpu;
    for (size_t i = 1; i < visits.size(); ++i) {
        later.push_back(visits[i].wallMs);
        laterCpu.push_back(visits[i].cpuMs);
    }
    std::printf("%-9s first visit %7.1f ms [cpu %7.1f] (goal 100); later visits median %7.1f ms [cpu %7.1f] "
                "(goal 50); refresh with the page open: longest UI block median %6.1f ms, worst %6.1f ms (goal 50)\n",
                page, visits.front().wallMs, visits.front().cpuMs, median(later), median(laterCpu), median(blocks),
                *std::max_element(blocks.begin(), blocks.end()));
    std::fflush(stdout);
}

// `runs` visits of the page `make` builds, each followed by a refresh with the page open, reported
// under `page`.
void visitRuns(const char* page, QWidget& window, const std::function<QWidget*()>& make,
               const std::function<QCoro::Task<>()>& refresh, int runs)
{
    std::vector<Visit> visits;
    std::vector<double> blocks;
    for (int run = 0; run < runs; ++run) {
        visits.push_back(visit(window, make));
        blocks.push_back(longestBlockDuring(refresh()));
        closePages(window);
    }
    report(page, visits, blocks);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(2, atoi(argv[1])) : 5;

    DevServer server;
    if (!server.start()) {
        std::fprintf(stderr, "dev server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    QWidget window;
    window.resize(760, 900);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    ThemeController::attach(&window, ThemeMode::Light);
    (new LocalizationScope(&window))->setLocale(QStringLiteral("en"));
    window.show();
    std::printf("page visits, %d items on the server and in the store, %d visits each, 760x900 offscreen\n", kItems,
                runs);

    {
        const Instant now = Clock::system().now().toUtc();
        CalendarWorld world(server, std::nullopt, now);
        // Every half hour from 20 days back: all 5,000 inside the window the page refreshes.
        const QJsonObject bulk{{"userId", world.me.userId},
                               {"count", kItems},
                               {"from", now.addSeconds(-20 * 86400).toIsoString()},
                               {"stepMinutes", 30}};
        if (world.control("POST", "/calendar/bulk", bulk).value("count").toInt() != kItems) {
            std::fprintf(stderr, "the calendar bulk hook failed\n");
            return 1;
        }
        QCoro::waitFor(world.repo->refresh());
        ICalendarRepository* repository = world.repo.get();
        auto make = [&]() -> QWidget* {
            CalendarScreen::Services s;
            s.repository = repository;
            s.server = std::make_shared<CalendarServerCalls>(*world.dio);
            s.clock = world.clock.get();
            const QString me = world.me.userId;
            s.currentUserId = [me]() -> std::optional<QString> { return me; };
            return new CalendarScreen(std::move(s));
        };
        visitRuns(
            "calendar:", window, make, [&] { return world.repo->refresh(); }, runs);

        // The next run of the program: the store's events are on disk but not yet read, the rest of
        // the program has painted before. Median of `runs` such first visits: the page opened the
        // moment the store's read starts on its worker (the page's own call; a worst case), the time
        // until its events are shown and the longest UI-thread block until then; and the page opened
        // once the read that the account's start begins is done.
        std::vector<double> coldWall;
        std::vector<double> coldCpu;
        std::vector<double> filled;
        std::vector<double> fillBlocks;
        std::vector<double> readyWall;
        std::vector<double> readyCpu;
        std::vector<double> syncWall;
        for (int run = 0; run < runs; ++run) {
            CalendarLocalDataSource cold(world.storage->boxes);
            CalendarRepositoryImpl coldRepo(cold, *world.remote, *world.queue, *world.replay, *world.clock,
                                            [] { return newUuidV4(); });
            repository = &coldRepo;
            QElapsedTimer untilFilled;
            untilFilled.start();
            CalendarScreen* screen = nullptr;
            const Visit first = visit(window, [&]() -> QWidget* {
                cold.preload();
                screen = static_cast<CalendarScreen*>(make());
                return screen;
            });
            StallMeter meter;
            meter.reset();
            while (screen->isLoading() && untilFilled.elapsed() < 30000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            window.repaint();
            fillBlocks.push_back(std::max(meter.longestMs(), first.wallMs));
            filled.push_back(double(untilFilled.nsecsElapsed()) / 1e6);
            coldWall.push_back(first.wallMs);
            coldCpu.push_back(first.cpuMs);
            closePages(window);

            CalendarLocalDataSource started(world.storage->boxes);
            CalendarRepositoryImpl startedRepo(started, *world.remote, *world.queue, *world.replay, *world.clock,
                                               [] { return newUuidV4(); });
            started.preload();
            QElapsedTimer limit;
            limit.start();
            while (started.isPreloading() && limit.elapsed() < 30000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            repository = &startedRepo;
            const Visit ready = visit(window, make);
            readyWall.push_back(ready.wallMs);
            readyCpu.push_back(ready.cpuMs);
            closePages(window);

            // As before the read on a worker: the page's stream reads the whole store itself.
            CalendarLocalDataSource unread(world.storage->boxes);
            CalendarRepositoryImpl unreadRepo(unread, *world.remote, *world.queue, *world.replay, *world.clock,
                                              [] { return newUuidV4(); });
            repository = &unreadRepo;
            syncWall.push_back(visit(window, make).wallMs);
            closePages(window);
            repository = world.repo.get();
        }
        std::printf("calendar: first visit of a run, store not yet read (its read starts with the page), median "
                    "%7.1f ms [cpu %7.1f] (goal 100); events shown after %7.1f ms, longest UI block until then "
                    "%6.1f ms (goal 50)\n",
                    median(coldWall), median(coldCpu), median(filled), median(fillBlocks));
        std::printf("calendar: first visit of a run once the read begun at the account's start is done, median "
                    "%7.1f ms [cpu %7.1f] (goal 100)\n",
                    median(readyWall), median(readyCpu));
        std::printf("calendar: first visit of a run, the page reading the store itself (no read ahead), median "
                    "%7.1f ms\n",
                    median(syncWall));
        std::fflush(stdout);
    }

    {
        NotesWorld world(server, Clock::system().now());
        auto make = [&]() -> QWidget* {
            NotesScreen::Services s;
            s.repository = world.repo.get();
            return new NotesScreen(std::move(s));
        };
        // 5,000 notes, then 5,000 more.
        for (const int round : {1, 2}) {
            server.request(
                "POST", "/__test__/notes/seed",
                {{"userId", world.me.userId}, {"count", kItems}, {"prefix", QStringLiteral("Round %1").arg(round)}});
            QCoro::waitFor(world.repo->refresh());
            const QByteArray label = QStringLiteral("notes %1:").arg(round * kItems).toUtf8();
            visitRuns(
                label.constData(), window, make, [&] { return world.repo->refresh(); }, runs);
        }
    }
    return 0;
}
