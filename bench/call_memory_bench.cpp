// What a call leaves behind in the process's memory: an audio call, a 720p video call with both
// cameras on, then each of them again, each through the dev server's room server with a peer in a
// process of its own (the app's room client as `livekit_app_peer`), as a user's side of a call meets
// it. For each call: resident memory before it, at its highest while it runs (the peer's picture
// taken at 640 x 360 30 times a second, as a call screen's tile does) and some seconds after the
// hang-up, once the pipelines are gone; the resident part split into anonymous memory (heap,
// buffers, stacks) and mapped files (code, the media framework's registry). Goal: after the hang-up
// within 5 MiB of before the call. The first call of a kind also loads, once for the process, the
// media libraries and plugins it needs and the media framework's registry; what the same call keeps
// the second time is what a call itself does not give back. Prints figures only.
//
//   build/bench/call_memory_bench [seconds of each call]   (default 10)
#include "app/core/media_room/livekit/livekit_room.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/sound_server.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "host/heap_warmup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <malloc.h>

using namespace zorva;
using zorva::testing::DevServer;

namespace {

constexpr int kAfterHangUpMs = 5000;
constexpr double kGoalMiB = 5;

struct Resident {
    double anonMiB = 0;
    double fileMiB = 0;
    double heapInUseMiB = 0;
    double heapFreeMiB = 0;
    double total() const { return anonMiB + fileMiB; }
};

Resident resident()
{
    Resident r;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return r;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const double mib = line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toDouble() / 1024;
        if (line.startsWith("RssAnon:"))
            r.anonMiB = mib;
        else if (line.startsWith("RssFile:") || line.startsWith("RssShmem:"))
            r.fileMiB += mib;
    }
    const struct mallinfo2 heap = mallinfo2();
    r.heapInUseMiB = double(heap.uordblks + heap.hblkhd) / (1 << 20);
    r.heapFreeMiB = double(heap.fordblks) / (1 << 20);
    return r;
}

bool finish(QCoro::Task<> task, int timeoutMs = 60000)
{
    auto done = std::make_shared<int>(0);  // 1 done, 2 failed
    auto run = [](QCoro::Task<> t, std::shared_ptr<int> d) -> QCoro::Task<> {
        try {
            co_await t;
            *d = 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "failed: %s\n", e.what());
            *d = 2;
        }
    };
    startDetached(run(std::move(task), done), QStringLiteral("[bench]"));
    return QTest::qWaitFor([&] { return *done != 0; }, timeoutMs) && *done == 1;
}

// The peer's lines on its standard output, read as they come.
struct Peer {
    QProcess process;
    QByteArray out;
    bool start(const QJsonObject& access)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(ZORVA_APP_PEER),
                      {access.value("url").toString(), access.value("token").toString(), QStringLiteral("440")});
        return process.waitForStarted(10000) && waitFor("\"joined\"");
    }
    bool waitFor(const QByteArray& word)
    {
        return QTest::qWaitFor(
                   [&] {
                       out += process.readAllStandardOutput();
                       return out.contains(word) || process.state() == QProcess::NotRunning;
                   },
                   60000)
            && out.contains(word);
    }
    void tell(const QJsonObject& command)
    {
        process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    }
    void leave()
    {
        tell({{"cmd", "leave"}});
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

QJsonObject access(DevServer& server, const QString& room, const QString& identity)
{
    return server.request("POST", "/__test__/livekit/token", QJsonObject{{"room", room}, {"identity", identity}})
        .json();
}

struct Figures {
    Resident before, highest, after;
    bool ok = false;
};

Figures call(DevServer& server, const QString& name, bool video, int seconds)
{
    Figures f;
    QTest::qWait(1000);
    f.before = resident();

    Peer peer;
    if (!peer.start(access(server, name, QStringLiteral("bob")))) {
        std::fprintf(stderr, "%s: the peer did not join\n", qPrintable(name));
        return f;
    }
    if (video)
        peer.tell({{"cmd", "camera"}});

    SystemClock clock;
    {
        VideoDevices cameras;
        cameras.testPattern = QStringLiteral("ball");
        auto room =
            std::make_shared<LiveKitRoom>(RoomOptions::forCall(std::nullopt), clock,
                                          AudioDevices{QStringLiteral("mic.monitor"), QStringLiteral("out")}, cameras);
        const QJsonObject mine = access(server, name, QStringLiteral("alice"));
        ConnectOptions options = ConnectOptions::forCall(false);
        options.peerConnectionTimeout = std::chrono::seconds(60);
        if (!finish(room->connect(mine.value("url").toString(), mine.value("token").toString(), options))
            || !finish(room->setMicrophoneEnabled(true)) || (video && !finish(room->setCameraEnabled(true)))) {
            std::fprintf(stderr, "%s: this side did not join\n", qPrintable(name));
            peer.leave();
            return f;
        }
        const size_t tracks = video ? 2 : 1;
        const bool published = QTest::qWaitFor(
            [&] {
                for (const auto& p : room->remoteParticipants())
                    if (p.publications.size() >= tracks)
                        return true;
                return false;
            },
            60000);
        if (!published) {
            std::fprintf(stderr, "%s: the peer's tracks never came\n", qPrintable(name));
            peer.leave();
            return f;
        }
        for (const auto& p : room->remoteParticipants())
            for (const auto& publication : p.publications)
                finish(room->setSubscribed(p.identity, publication.info.sid, true));

        long pictures = 0;
        QTimer viewer;
        viewer.setInterval(33);
        QObject::connect(&viewer, &QTimer::timeout, [&] {
            for (const auto& p : room->remoteParticipants())
                for (const auto& publication : p.publications)
                    if (publication.info.kind == TrackKind::Video
                        && !room->videoFrame(p.identity, publication.info.sid, QSize(640, 360), 0).isNull())
                        ++pictures;
            const Resident now = resident();
            if (now.total() > f.highest.total())
                f.highest = now;
        });
        viewer.start();
        QTest::qWait(seconds * 1000);
        viewer.stop();
        if (video && pictures == 0)
            std::fprintf(stderr, "%s: no picture of the peer came\n", qPrintable(name));

        finish(room->disconnect());
    }
    peer.leave();
    QTest::qWait(kAfterHangUpMs);
    f.after = resident();
    f.ok = true;
    return f;
}

void print(const char* title, const Figures& f)
{
    if (!f.ok) {
        std::printf("%s: did not run\n", title);
        return;
    }
    const double kept = f.after.total() - f.before.total();
    std::printf("%s: before %.1f MiB (anon %.1f, files %.1f), highest %.1f (anon %.1f, files %.1f), %d s after "
                "the hang-up %.1f (anon %.1f, files %.1f): kept %+.1f MiB (anon %+.1f, files %+.1f), goal within "
                "%.0f: %s; the heap %.1f MiB in use and %.1f free before, %.1f and %.1f after\n",
                title, f.before.total(), f.before.anonMiB, f.before.fileMiB, f.highest.total(), f.highest.anonMiB,
                f.highest.fileMiB, kAfterHangUpMs / 1000, f.after.total(), f.after.anonMiB, f.after.fileMiB, kept,
                f.after.anonMiB - f.before.anonMiB, f.after.fileMiB - f.before.fileMiB, kGoalMiB,
                kept <= kGoalMiB ? "met" : "MISSED", f.before.heapInUseMiB, f.before.heapFreeMiB, f.after.heapInUseMiB,
                f.after.heapFreeMiB);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    // The allocator as the program sets it up: its heaps for threads limited before any thread
    // starts, and its limits for after the start.
    host::limitHeapArenas();
    QCoreApplication app(argc, argv);
    host::endHeapWarmUp();
    const int seconds = argc > 1 ? std::max(3, atoi(argv[1])) : 10;

    testing::SoundServer sound;
    sound.addConfiguration("load-module module-null-sink sink_name=out\n"
                           "load-module module-null-sink sink_name=mic\n"
                           "load-module module-sine-source source_name=tone frequency=660\n"
                           "load-module module-loopback source=tone sink=mic latency_msec=20\n");
    if (!sound.start()) {
        std::fprintf(stderr, "no sound server: %s\n", qPrintable(sound.errorString()));
        return 1;
    }
    DevServer server;
    if (!server.start()) {
        std::fprintf(stderr, "no dev server: %s\n", qPrintable(server.errorString()));
        return 1;
    }

    print("audio call (the process's first call)", call(server, "memory-audio", false, seconds));
    print("720p video call, both cameras (the first with video)", call(server, "memory-video", true, seconds));
    print("audio call again", call(server, "memory-audio-2", false, seconds));
    print("720p video call again", call(server, "memory-video-2", true, seconds));
    return 0;
}
