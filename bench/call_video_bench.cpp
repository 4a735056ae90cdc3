// A video call's cost through the dev server's room server on loopback, as the app's room client
// carries it: each participant's test camera (a moving picture at 1280 x 720, up to 30 frames a
// second) encoded as VP8 and published, every other participant's camera subscribed, decoded and
// taken by a viewer at the size a tile shows it, 30 times a second, as the call screen's video views
// do. Sound flows too (a private sound server). Prints figures only; goal: a 720p 1:1 call under
// one core for one side.
//
// - 1:1: alice and bob, each viewing the other at 640 x 360.
// - Six-person grid: six participants, each a process of its own, each publishing a 720p camera:
//   the app's room in this process, viewing the five others at a grid tile's size (426 x 240), and
//   five peers of the app's room client (livekit_app_peer of this build), which draw nothing.
//   Each camera comes in the simulcast layer that fits the tile.
// CPU is this process's CPU time over a stretch of the call (for the 1:1 call both rooms run in
// this process: given in all and per participant); the dev server and the peers run in processes
// of their own and are not counted. The frame rates are the new pictures the views found.
//
//   build/bench/call_video_bench [seconds per measurement]   (default 10)
#include "app/core/media_room/livekit/livekit_room.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/sound_server.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#pragma pop_macro("signals")

using namespace zorva;
using zorva::testing::DevServer;

namespace {

constexpr int kPeople = 6;
// A tile of the six-person grid: three by two in a 1280 x 720 window.
constexpr QSize kGridTile{426, 240};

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

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Call {
    DevServer* server = nullptr;
    SystemClock clock;
    std::vector<std::shared_ptr<LiveKitRoom>> rooms;

    bool join(const QString& room, const QString& identity, const QString& microphone, const QString& speaker)
    {
        const auto answer =
            server->request("POST", "/__test__/livekit/token", QJsonObject{{"room", room}, {"identity", identity}})
                .json();
        VideoDevices video;
        video.testPattern = QStringLiteral("ball");
        auto lkRoom = std::make_shared<LiveKitRoom>(RoomOptions::forCall(std::nullopt), clock,
                                                    AudioDevices{microphone, speaker}, video);
        // The dev server forwards every stream of the call from one Python process: on a busy machine
        // the first packets of a subscription can take longer than a call's 10 s, which is not what
        // this measures.
        ConnectOptions options = ConnectOptions::forCall(false);
        options.peerConnectionTimeout = std::chrono::seconds(60);
        if (!finish(lkRoom->connect(answer.value("url").toString(), answer.value("token").toString(), options))
            || !finish(lkRoom->setMicrophoneEnabled(true)) || !finish(lkRoom->setCameraEnabled(true)))
            return false;
        rooms.push_back(lkRoom);
        return true;
    }

    // What the room server holds of the call: whose tracks it receives and forwards to whom.
    void reportServer(const QString& name)
    {
        const QJsonObject record = server->request("GET", "/__test__/livekit/record").json();
        for (const QJsonValue& p :
             record.value("rooms").toObject().value(name).toObject().value("participants").toArray()) {
            const QJsonObject participant = p.toObject();
            std::fprintf(stderr, "  %s: subscriber %s, %d subscriptions\n",
                         qPrintable(participant.value("identity").toString()),
                         qPrintable(participant.value("subscriber").toString()),
                         int(participant.value("subscriptions").toArray().size()));
            for (const QJsonValue& t : participant.value("tracks").toArray()) {
                const QJsonObject track = t.toObject();
                std::fprintf(stderr, "    %s %s: %d packets in, %d forwarded, %d subscribers\n",
                             qPrintable(track.value("sid").toString()), qPrintable(track.value("mime").toString()),
                             track.value("packets").toInt(), track.value("forwarded").toInt(),
                             int(track.value("subscribers").toArray().size()));
            }
        }
    }

    // Every room subscribes to every other participant's tracks.
    bool subscribeAll(int expectedOthers)
    {
        for (const auto& room : rooms) {
            if (!QTest::qWaitFor(
                    [&] {
                        int published = 0;
                        for (const auto& p : room->remoteParticipants())
                            published += p.publications.size() >= 2 ? 1 : 0;
                        return published >= expectedOthers;
                    },
                    60000)) {
                std::fprintf(stderr, "%s sees %zu participants\n", qPrintable(room->localParticipant().identity),
                             room->remoteParticipants().size());
                for (const auto& p : room->remoteParticipants())
                    std::fprintf(stderr, "  %s: %zu tracks\n", qPrintable(p.identity), p.publications.size());
                return false;
            }
            for (const auto& p : room->remoteParticipants())
                for (const auto& publication : p.publications)
                    if (!finish(room->setSubscribed(p.identity, publication.info.sid, true))) {
                        std::fprintf(stderr, "%s: %s of %s did not flow\n",
                                     qPrintable(room->localParticipant().identity), qPrintable(publication.info.sid),
                                     qPrintable(p.identity));
                        return false;
                    }
        }
        return true;
    }

    // Takes every remote camera's picture at `size`, as the call screen's views do while shown;
    // the pictures taken so far, and the new ones (a picture not taken before) of each track.
    void view(QSize size)
    {
        viewer_.setInterval(33);
        QObject::connect(&viewer_, &QTimer::timeout, [this, size] {
            for (const auto& room : rooms)
                for (const auto& p : room->remoteParticipants())
                    for (const auto& publication : p.publications) {
                        if (publication.info.kind != TrackKind::Video)
                            continue;
                        const QImage picture = room->videoFrame(p.identity, publication.info.sid, size, 0);
                        if (picture.isNull())
                            continue;
                        ++pictures;
                        qint64& last = lastPicture[publication.info.sid];
                        if (picture.cacheKey() != last) {
                            last = picture.cacheKey();
                            ++newPictures[publication.info.sid];
                        }
                    }
        });
        viewer_.start();
    }

    void leave()
    {
        viewer_.stop();
        for (const auto& room : rooms)
            finish(room->disconnect());
        rooms.clear();
    }

    QTimer viewer_;
    long pictures = 0;
    QHash<QString, qint64> lastPicture;  // by track sid
    QHash<QString, long> newPictures;    // by track sid
};

// A participant of the call in a process of its own: the app's room client as a peer program,
// publishing its test camera (720p) and drawing nobody's picture.
class PeerProcess {
public:
    bool start(DevServer& server, const QString& room, const QString& identity, int frequency)
    {
        // The build puts the peer in tests/ of its directory; the benchmarks sit in it or in bench/.
        const QDir here(QCoreApplication::applicationDirPath());
        QString program = here.filePath("tests/livekit_app_peer");
        if (!QFile::exists(program))
            program = here.filePath("../tests/livekit_app_peer");
        const auto answer =
            server.request("POST", "/__test__/livekit/token", QJsonObject{{"room", room}, {"identity", identity}})
                .json();
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program,
                       {answer.value("url").toString(), answer.value("token").toString(), QString::number(frequency)});
        if (!process_.waitForStarted(10000)) {
            std::fprintf(stderr, "%s cannot start: %s\n", qPrintable(program), qPrintable(process_.errorString()));
            return false;
        }
        if (!QTest::qWaitFor([this] { return said("joined"); }, 60000)) {
            std::fprintf(stderr, "%s did not join\n", qPrintable(identity));
            return false;
        }
        // What it says from now on is not needed, and never left to fill the pipe.
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { process_.readAllStandardOutput(); });
        send(QJsonObject{{"cmd", "tile"}, {"width", 0}, {"height", 0}});
        send(QJsonObject{{"cmd", "camera"}});
        return true;
    }

    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        send(QJsonObject{{"cmd", "leave"}});
        if (!process_.waitForFinished(10000))
            process_.kill();
    }

private:
    bool said(const char* event)
    {
        while (process_.canReadLine()) {
            const QJsonObject line = QJsonDocument::fromJson(process_.readLine()).object();
            seen_.insert(line.value("event").toString());
        }
        return seen_.contains(QString::fromLatin1(event));
    }
    void send(const QJsonObject& command)
    {
        process_.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    }

    QProcess process_;
    QSet<QString> seen_;
};

// The process's CPU time over `seconds` of the call, as a share of one core.
double cpuShare(int seconds)
{
    const double before = processCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    QTest::qWait(seconds * 1000);
    return (processCpuSeconds() - before) / (double(timer.elapsed()) / 1000.0);
}

void measure(const char* title, Call& call, int people, int seconds)
{
    QTest::qWait(3000);  // the subscriptions' media settles before the measured stretch
    const long before = call.pictures;
    const double share = cpuShare(seconds);
    std::printf("%s (%d rooms in this process):\n  CPU: %.1f %% of one core in all, %.1f %% per participant\n"
                "  pictures the views drew: %.1f a second per view\n",
                title, people, share * 100, share * 100 / people,
                double(call.pictures - before) / seconds / (people * (people - 1)));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(3, atoi(argv[1])) : 10;

    testing::SoundServer sound;
    QByteArray devices;
    for (int i = 0; i < kPeople; ++i)
        devices += QStringLiteral("load-module module-null-sink sink_name=out_%1\n"
                                  "load-module module-null-sink sink_name=mic_%1\n"
                                  "load-module module-sine-source source_name=tone_%1 frequency=%2\n"
                                  "load-module module-loopback source=tone_%1 sink=mic_%1 latency_msec=20\n")
                       .arg(i)
                       .arg(300 + 110 * i)
                       .toUtf8();
    sound.addConfiguration(devices);
    if (!sound.start()) {
        std::fprintf(stderr, "no sound server: %s\n", qPrintable(sound.errorString()));
        return 1;
    }
    DevServer server;
    if (!server.start()) {
        std::fprintf(stderr, "no dev server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    gst_init(nullptr, nullptr);

    {
        Call call;
        call.server = &server;
        if (!call.join("video-pair", "alice", "mic_0.monitor", "out_0")
            || !call.join("video-pair", "bob", "mic_1.monitor", "out_1") || !call.subscribeAll(1)) {
            std::fprintf(stderr, "the 1:1 call did not connect\n");
            return 1;
        }
        call.view(QSize(640, 360));
        measure("1:1 video call at 720p", call, 2, seconds);
        std::printf("  (goal: one side under 100 %% of one core)\n");
        call.leave();
    }
    {
        Call call;
        call.server = &server;
        std::vector<std::unique_ptr<PeerProcess>> peers;
        for (int i = 1; i < kPeople; ++i) {
            peers.push_back(std::make_unique<PeerProcess>());
            if (!peers.back()->start(server, "video-six", QStringLiteral("p%1").arg(i), 300 + 110 * i)) {
                std::fprintf(stderr, "the six-person call did not connect\n");
                return 1;
            }
        }
        if (!call.join("video-six", "p0", "mic_0.monitor", "out_0") || !call.subscribeAll(kPeople - 1)) {
            std::fprintf(stderr, "the six-person call did not subscribe\n");
            call.reportServer("video-six");
            return 1;
        }
        call.view(kGridTile);
        QTest::qWait(3000);
        const QHash<QString, long> before = call.newPictures;
        const double share = cpuShare(seconds);
        std::printf("six-person grid (this process: the app's room; five peers in processes of their own):\n"
                    "  CPU: %.1f %% of one core\n",
                    share * 100);
        const auto& room = call.rooms.front();
        for (const auto& p : room->remoteParticipants())
            for (const auto& publication : p.publications)
                if (publication.info.kind == TrackKind::Video) {
                    const QSize size = room->videoSize(p.identity, publication.info.sid);
                    std::printf(
                        "  %s: %.1f frames a second, in %dx%d\n", qPrintable(p.identity),
                        double(call.newPictures.value(publication.info.sid) - before.value(publication.info.sid))
                            / seconds,
                        size.width(), size.height());
                }
        std::printf("  (goal: under 100 %% of one core)\n");
        std::fflush(stdout);
        call.leave();
        for (const auto& peer : peers)
            peer->stop();
    }
    return 0;
}
