// The call history screen as a user meets it: from opening to its first painted frame with 50
// cached server calls and 200 mesh calls (target under 40 ms), and downloading a 200 MB recording
// to disk (target: under 16 MB more resident memory at its peak). Prints the median and the worst
// of the runs and the memory peak; never fails.
//
//     call_history_screen_bench [runs]

#include "app/core/files/plain_downloader.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/call_history/data/call_history_cache_service.h"
#include "app/features/call_history/data/call_history_remote_data_source.h"
#include "app/features/call_history/data/hive_mesh_call_history_repository.h"
#include "app/features/call_history/presentation/call_history_screen.h"
#include "app/l10n/localization_scope.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace zorva;
using namespace zorva::testing;

namespace {

constexpr int kCached = 50;
constexpr int kMesh = 200;
// 209,715,200 bytes, in binary megabytes, the unit the last report divides the file size by.
constexpr qint64 kDownloadBytes = 200LL * 1024 * 1024;

// Resident memory of this process in KB, or 0 when the file cannot be opened or has fewer than two
// fields. The second field counts pages: with 4,096-byte pages, 2,560 of them give 10,240 KB.
long residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// The cached calls go back hourly from 1 March 00:00 to 26 February 23:00, the mesh calls run from
// 1 February 00:00 to 2 February 09:10, so the two sets do not interleave in time.
void fill(CallHistoryCacheService& cache, HiveMeshCallHistoryRepository& mesh)
{
    QList<QJsonObject> items;
    for (int i = 0; i < kCached; ++i)
        items << QJsonObject{
            {"id", QStringLiteral("call-%1").arg(i)},
            {"participants",
             QJsonArray{QJsonObject{{"displayName", QStringLiteral("Person %1").arg(i)},
                                    {"userId", QStringLiteral("u-%1").arg(i)}}}},
            {"startedAt", Instant::fromUtc(2026, 3, 1).addSeconds(-i * 3600).toIsoString()},
            {"durationSec", 60 + i},
            {"isMissed", i % 7 == 0},
            {"aiTwinSummary", i % 5 == 0 ? QStringLiteral("The caller asked to move the meeting.") : QString()},
            {"meetingSummary", QJsonObject{{"summary", i % 3 ? "s" : ""}, {"recordingUrl", "https://r/x"}}}};
    cache.saveHistory(items);
    for (int i = 0; i < kMesh; ++i) {
        MeshCallHistoryEntry e;
        e.callId = 5000 + i;
        // One byte repeated 32 times, different for each i from 0 to 199, so each call has its own
        // peer; above 256 calls the keys would repeat.
        e.peerDevicePkBase64 = QString::fromLatin1(QByteArray(32, char(i)).toBase64());
        e.startedAt = Instant::fromUtc(2026, 2, 1).addSeconds(i * 600);
        e.endedAt = e.startedAt.addSeconds(90);
        e.endReason = QStringLiteral("localHangup");
        mesh.add(e);
    }
}

// Sorts its own copy, so the caller's order stays. The vector must not be empty. With 15 runs the
// median is index 7; an even count takes the upper of the two middle values.
void report(const char* what, std::vector<double> ms, double target)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-48s median %7.2f ms  worst %7.2f ms  (target < %.0f ms)\n", what, ms[ms.size() / 2], ms.back(),
                target);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Text that is not a number becomes 0 and is raised to 1, so report() gets at least one value.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    // Noon on the day of the newest cached call, twelve hours after it, whatever the real date is.
    FakeClock clock(Instant::fromUtc(2026, 3, 1, 12));
    // Declared before the stores, so it is destroyed after them and the directory is removed last.
    QTemporaryDir dir;
    BoxStore boxes(dir.path());
    CallHistoryCacheService cache(boxes);
    cache.init();
    auto mesh = std::make_shared<HiveMeshCallHistoryRepository>(boxes);
    mesh->init();
    fill(cache, *mesh);
    // Nobody answers: the refreshes fail later, after the first frame.
    RestClientFixture rest(closedPortUrl(), clock);
    CallHistoryRemoteDataSource remote(*rest.dio);

    QWidget window;
    window.resize(1000, 800);
    ThemeController::attach(&window, ThemeMode::Light);
    (new LocalizationScope(&window))->setLocale(QStringLiteral("en"));
    window.show();
    std::vector<double> firstPaint;
    for (int run = 0; run < runs; ++run) {
        // Built anew in each run because the screen takes it by move, and before the timer starts
        // so that it is not counted.
        CallHistoryServices services;
        services.remote = &remote;
        services.cache = &cache;
        services.mesh = mesh.get();
        services.clock = &clock;
        QElapsedTimer t;
        t.start();
        auto* screen = new CallHistoryScreen(std::move(services), &window);
        screen->resize(window.size());
        // Showing a child only queues its paint, and no events are processed before the reading,
        // so the grab() below is what puts the painting inside the timed part.
        screen->show();
        screen->grab();  // lays out and paints everything the first frame shows
        firstPaint.push_back(t.nsecsElapsed() / 1e6);
        // Deleted at once, after the reading, so that the next run does not open beside an old
        // screen in the same window.
        delete screen;
        QCoreApplication::processEvents();
    }
    report("open to first frame (50 cached + 200 mesh)", firstPaint, 40);

    DevServer server;
    if (!server.start()) {
        std::printf("download: dev server did not start: %s\n", qPrintable(server.errorString()));
        return 0;
    }
    server.request("POST", QStringLiteral("/__test__/files/rec"), {{"name", "big"}, {"size", double(kDownloadBytes)}});
    PlainDownloader downloader;
    const QString path = dir.path() + QStringLiteral("/big.mp3");
    // Taken after the server has started and the file is registered, so what those steps and the
    // screens above hold is not counted as the download's.
    const long before = residentKb();
    long peak = before;
    QTimer sampler;
    // Fires only while an event loop runs, which waitFor() below provides during the download.
    QObject::connect(&sampler, &QTimer::timeout, [&peak] { peak = std::max(peak, residentKb()); });
    sampler.start(20);
    QElapsedTimer t;
    t.start();
    bool ok = true;
    try {
        QCoro::waitFor(
            downloader.download(QUrl(server.baseUrl().toString() + QStringLiteral("/__files__/rec/big")), path));
    } catch (const std::exception& e) {
        ok = false;
        std::printf("download failed: %s\n", e.what());
    }
    // One more sample, for growth since the last 20 ms tick.
    peak = std::max(peak, residentKb());
    if (ok)
        std::printf("%-48s %7.1f MB more resident at peak, %lld MB on disk in %.1f s  (target < 16 MB)\n",
                    "download 200 MB recording", (peak - before) / 1024.0, QFile(path).size() / (1024 * 1024),
                    t.elapsed() / 1000.0);
    return 0;
}
