// A video call's cost through the dev server's room server on loopback, as the app's room client
// carries it: each participant's test camera (a moving picture at 1280 x 720, up to 30 frames a
// second; in the calls its first second of pictures is drawn once and played forward and back
// from memory, as a camera driver hands over pictures it did not draw) encoded as VP8 and
// published, every other participant's camera subscribed, decoded and taken by a viewer at the
// size a tile shows it, 30 times a second, as the call screen's video views do. Sound flows too (a
// private sound server). Prints figures only.
//
// - 1:1: alice and bob, each a process of its own (this program run as one side of a call),
//   each viewing the other whole at 1280 x 720 (the camera's full layer), then at 640 x 360 (its
//   middle layer, 20 frames a second), drawing it as a video view does. Per side: the process's
//   CPU and the frames it received a second. Goal: under 35 % of one core per side, at least 28
//   frames a second received of the full layer.
// - Shared screen: a sender process shares a 1920 x 1080 picture at 15 frames a second and
//   2.5 Mbit/s; viewer processes show it full-screen in a window of 1280 x 800 (the picture drawn
//   at 1280 x 720) and on a 1920 x 1080 display (1920 x 1080), and a listener process in the same
//   call shows no video: the viewers' CPU above the listener's is what decoding and drawing the
//   share costs. Goal: under 25 % of one core.
// Each with two test pictures: a still one with one moving thing (GStreamer's "ball": what a shared
// screen mostly is) and fine detail moving everywhere (its colour bars scrolling: a camera that
// pans, a video played in the share).
// - Six-person grid: six participants, each a process of its own publishing a 720p camera in its
//   simulcast layers: the app's side views the five others at a grid tile's size (426 x 240), each
//   camera coming in the layer that fits the tile; the five others view nobody. The app's CPU and
//   the frames a second and picture size of each camera it receives. Goal: under one core.
// The dev server runs in its own process and is not counted. Check the machine's load (uptime)
// before trusting a figure: other processes take CPU time from the ones measured.
//
//   build/bench/call_video_bench [seconds per measurement (default 10)] [pair|share|grid (default: all)]
//                                [ball|smpte (the 1:1 call's and the share's pictures; default: both)]
#include "app/core/media_room/livekit/livekit_room.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/sound_server.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>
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
// A call's cameras: the test picture's first second drawn once and played forward and back from
// memory, so a camera costs what a webcam's driver does, not what drawing a test picture does.
constexpr QLatin1StringView kCameraFromMemory(" frames=30");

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

// What the room server holds of call `name`: whose tracks it receives and forwards to whom.
void reportRoomServer(DevServer& server, const QString& name)
{
    const QJsonObject record = server.request("GET", "/__test__/livekit/record").json();
    for (const QJsonValue& p :
         record.value("rooms").toObject().value(name).toObject().value("participants").toArray()) {
        const QJsonObject participant = p.toObject();
        std::fprintf(stderr, "  %s: subscriber %s, %d subscriptions\n",
                     qPrintable(participant.value("identity").toString()),
                     qPrintable(participant.value("subscriber").toString()),
                     int(participant.value("subscriptions").toArray().size()));
        for (const QJsonValue& t : participant.value("tracks").toArray()) {
            const QJsonObject track = t.toObject();
            std::fprintf(stderr, "    %s %s: %d packets in, %d forwarded, %d key frames, %d subscribers\n",
                         qPrintable(track.value("sid").toString()), qPrintable(track.value("mime").toString()),
                         track.value("packets").toInt(), track.value("forwarded").toInt(),
                         track.value("keyFrames").toInt(), int(track.value("subscribers").toArray().size()));
        }
    }
}

// ---- one side of a call, as a process of its own ---------------------------------------------

// "1280x720" as a size; empty for anything else ("none").
QSize sizeOf(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

// What one side of a call does: publish a camera (or not) and show the others' video in an area
// of `view` (or show none, subscribing only to sound).
struct SideSpec {
    QString identity;
    QString camera;  // "WIDTHxHEIGHT@FPS:BITRATE:PATTERN" or "none"
    QString view;    // "WIDTHxHEIGHT" or "none"
    int videos = 1;  // the remote videos whose pictures it waits for before it measures
};

// Runs as one participant: joins with the token, publishes its microphone (and camera), subscribes
// to every track of the others, looks for a new picture of each remote video 30 times a second and
// draws it into a picture of the view's size as a video view paints (fit inside, scaled only when
// the frame is not of the drawn size), and counts the frames it decodes. Once pictures of
// VIDEOS remote videos flow (or, without a view, once it hears the others) it waits 3 s, measures
// `seconds`, prints one JSON line {"cpu", "fps": [per remote video], "sizes": [the size each
// arrives in, "WIDTHxHEIGHT"]} and stays in the call until its standard input closes.
int runSide(const QStringList& args)
{
    if (args.size() != 8) {
        std::fprintf(stderr, "--side URL TOKEN MICROPHONE SPEAKER CAMERA VIEW SECONDS VIDEOS\n");
        return 2;
    }
    const std::size_t videos = std::size_t(std::max(1, args[7].toInt()));
    const QString url = args[0], token = args[1];
    const QString cameraSpec = args[4];
    const QSize view = sizeOf(args[5]);
    const int seconds = std::max(3, args[6].toInt());
    RoomOptions options = RoomOptions::forCall(std::nullopt);
    VideoDevices video;
    const bool publishesCamera = cameraSpec != QLatin1String("none");
    if (publishesCamera) {
        // WIDTHxHEIGHT@FPS:BITRATE:PATTERN
        const QStringList parts = cameraSpec.split(QLatin1Char(':'));
        const QStringList sizeAndRate = parts.value(0).split(QLatin1Char('@'));
        const QSize size = sizeOf(sizeAndRate.value(0));
        options.camera.width = size.width();
        options.camera.height = size.height();
        options.camera.maxFramerate = sizeAndRate.value(1).toInt();
        options.camera.maxBitrate = parts.value(1).toInt();
        video.testPattern = parts.value(2);
    }
    SystemClock clock;
    auto room = std::make_shared<LiveKitRoom>(options, clock, AudioDevices{args[2], args[3]}, video);
    ConnectOptions connectOptions = ConnectOptions::forCall(false);
    connectOptions.peerConnectionTimeout = std::chrono::seconds(60);
    if (!finish(room->connect(url, token, connectOptions)) || !finish(room->setMicrophoneEnabled(true))
        || (publishesCamera && !finish(room->setCameraEnabled(true))))
        return 1;

    // Every track of the others, as the call screen subscribes them (video only with a view); a
    // subscription that timed out on a busy machine is asked for again.
    std::map<QString, QElapsedTimer> asked;
    QTimer subscriber;
    QObject::connect(&subscriber, &QTimer::timeout, [&] {
        for (const auto& p : room->remoteParticipants())
            for (const auto& publication : p.publications) {
                const bool wanted = publication.info.kind != TrackKind::Video || !view.isEmpty();
                QElapsedTimer& since = asked[publication.info.sid];
                if (!wanted || publication.subscribed || (since.isValid() && since.elapsed() < 20000))
                    continue;
                since.start();
                startDetached(room->setSubscribed(p.identity, publication.info.sid, true), QStringLiteral("[bench]"));
            }
    });
    subscriber.start(300);

    struct Shown {
        QString identity;
        QString sid;
    };
    const auto shownVideos = [&] {
        std::vector<Shown> shown;
        for (const auto& p : room->remoteParticipants())
            for (const auto& publication : p.publications)
                if (publication.info.kind == TrackKind::Video && publication.subscribed && publication.hasTrack)
                    shown.push_back({p.identity, publication.info.sid});
        return shown;
    };
    // The rectangle a picture of `source` takes when fit into the view.
    const auto fitted = [&](QSize source) {
        QSizeF picture = source.isEmpty() ? QSizeF(view) : QSizeF(source);
        picture.scale(QSizeF(view), Qt::KeepAspectRatio);
        return QRectF(QPointF((view.width() - picture.width()) / 2, (view.height() - picture.height()) / 2), picture);
    };
    QImage canvas(view.isEmpty() ? QSize(1, 1) : view, QImage::Format_RGB32);
    QTimer painter;
    std::map<QString, qint64> lastPainted;
    QObject::connect(&painter, &QTimer::timeout, [&] {
        for (const Shown& shown : shownVideos()) {
            const QRectF target = fitted(room->videoSize(shown.identity, shown.sid));
            const QImage frame = room->videoFrame(shown.identity, shown.sid, target.size().toSize(), 0);
            // A video view paints again only for a new picture.
            if (frame.isNull() || std::exchange(lastPainted[shown.sid], frame.cacheKey()) == frame.cacheKey())
                continue;
            QPainter p(&canvas);
            if (frame.size() != target.size().toSize())
                p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, frame);
        }
    });
    // The pictures each remote video brought, from its decoder's count: no polling of its own
    // that a call screen would not do.
    std::map<QString, long> received;
    const auto countFrames = [&] {
        for (const Shown& shown : shownVideos())
            if (const int decoded = room->videoFramesDecoded(shown.sid); decoded > 0)
                received[shown.sid] = decoded;
    };
    if (!view.isEmpty())
        painter.start(33);
    const bool flowing = QTest::qWaitFor(
        [&] {
            countFrames();
            if (!view.isEmpty())
                return received.size() >= videos;
            for (const auto& p : room->remoteParticipants())
                for (const auto& publication : p.publications)
                    if (publication.info.kind != TrackKind::Video && publication.subscribed)
                        return true;
            return false;
        },
        120000);
    if (!flowing) {
        std::fprintf(stderr, "%s: nothing arrived\n", qPrintable(room->localParticipant().identity));
        return 1;
    }
    QTest::qWait(3000);
    countFrames();
    const std::map<QString, long> before = received;
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    QTest::qWait(seconds * 1000);
    countFrames();
    const double elapsed = double(timer.elapsed()) / 1000.0;
    QJsonArray fps;
    QJsonArray sizes;
    for (const auto& [sid, count] : received) {
        const auto start = before.find(sid);
        fps.append(double(count - (start == before.end() ? 0 : start->second)) / elapsed);
        for (const Shown& shown : shownVideos())
            if (shown.sid == sid) {
                const QSize size = room->videoSize(shown.identity, shown.sid);
                sizes.append(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
            }
    }
    const QJsonObject result{{"cpu", (processCpuSeconds() - cpuBefore) / elapsed}, {"fps", fps}, {"sizes", sizes}};
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    bool closed = false;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            closed = true;
        }
    });
    if (!QTest::qWaitFor([&] { return closed; }, 600000))
        std::fprintf(stderr, "%s: still not told to leave\n", qPrintable(room->localParticipant().identity));
    finish(room->disconnect());
    return 0;
}

// ---- calls of separate processes ---------------------------------------------------------------

QString machineLoad()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Runs each side of `sides` as a process of this program in room `name`; their measurements in
// the same order (empty objects for sides that gave none).
std::vector<QJsonObject> runSeparateSides(DevServer& server, const QString& name, const std::vector<SideSpec>& sides,
                                          int seconds, int startGapMs = 0)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    std::vector<QJsonObject> results(sides.size());
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const QJsonObject grant = server
                                      .request("POST", "/__test__/livekit/token",
                                               QJsonObject{{"room", name}, {"identity", sides[i].identity}})
                                      .json();
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--side"), grant.value("url").toString(), grant.value("token").toString(),
                        QStringLiteral("mic_%1.monitor").arg(i), QStringLiteral("out_%1").arg(i), sides[i].camera,
                        sides[i].view, QString::number(seconds), QString::number(sides[i].videos)});
        processes.push_back(std::move(process));
        if (startGapMs > 0 && i + 1 < sides.size())
            QTest::qWait(startGapMs);
    }
    const bool measured = QTest::qWaitFor(
        [&] {
            bool all = true;
            for (std::size_t i = 0; i < processes.size(); ++i) {
                // The measurement is the one line of JSON the side prints.
                while (results[i].isEmpty() && processes[i]->canReadLine())
                    results[i] = QJsonDocument::fromJson(processes[i]->readLine()).object();
                all = all && (!results[i].isEmpty() || processes[i]->state() == QProcess::NotRunning);
            }
            return all;
        },
        (seconds + 180) * 1000);
    if (!measured)
        std::fprintf(stderr, "not every side of %s measured in time\n", qPrintable(name));
    reportRoomServer(server, name);
    for (const auto& process : processes)
        process->closeWriteChannel();
    for (std::size_t i = 0; i < processes.size(); ++i) {
        if (processes[i]->state() != QProcess::NotRunning && !processes[i]->waitForFinished(30000))
            processes[i]->kill();
        else if (processes[i]->exitStatus() != QProcess::NormalExit || processes[i]->exitCode() != 0)
            std::fprintf(stderr, "%s ended with %d%s\n", qPrintable(sides[i].identity), processes[i]->exitCode(),
                         processes[i]->exitStatus() == QProcess::CrashExit ? " (crashed)" : "");
    }
    return results;
}

QString framesText(const QJsonObject& result)
{
    QStringList rates;
    for (const QJsonValue& rate : result.value("fps").toArray())
        rates.append(QString::number(rate.toDouble(), 'f', 1));
    return rates.isEmpty() ? QStringLiteral("none") : rates.join(QStringLiteral(", "));
}

void oneToOne(DevServer& server, const QString& pattern, const QString& view, int seconds)
{
    const QString camera = QStringLiteral("1280x720@30:1700000:") + pattern + kCameraFromMemory;
    std::printf("1:1 video call at 720p, each side its own process viewing the other at %s, test camera \"%s\" "
                "played from memory (load %s):\n",
                qPrintable(view), qPrintable(pattern), qPrintable(machineLoad()));
    std::fflush(stdout);
    const std::vector<SideSpec> sides{{"alice", camera, view}, {"bob", camera, view}};
    const auto results =
        runSeparateSides(server, QStringLiteral("pair-%1-%2").arg(qHash(pattern)).arg(view), sides, seconds);
    for (std::size_t i = 0; i < sides.size(); ++i)
        std::printf("  %s: CPU %.1f %% of one core, received %s frames/s in %s\n", qPrintable(sides[i].identity),
                    results[i].value("cpu").toDouble() * 100, qPrintable(framesText(results[i])),
                    qPrintable(results[i].value("sizes").toVariant().toStringList().join(QStringLiteral(", "))));
    // A view of 640 x 360 gets the camera's middle layer, sent at 20 frames a second.
    std::printf("  (goal: under 35 %% of one core per side, at least 28 frames/s received of the full layer)\n");
    std::fflush(stdout);
}

void sharedScreen(DevServer& server, const QString& pattern, int seconds)
{
    std::printf("shared screen 1920x1080 at 15 frames/s, 2.5 Mbit/s, test picture \"%s\" (load %s):\n",
                qPrintable(pattern), qPrintable(machineLoad()));
    std::fflush(stdout);
    const std::vector<SideSpec> sides{{"sharer", QStringLiteral("1920x1080@15:2500000:") + pattern, "none"},
                                      {"listener", "none", "none"},
                                      {"window", "none", "1280x720"},
                                      {"display", "none", "1920x1080"}};
    const auto results = runSeparateSides(server, QStringLiteral("share-%1").arg(qHash(pattern)), sides, seconds);
    const double listener = results[1].value("cpu").toDouble() * 100;
    std::printf("  listener, no video: CPU %.1f %% of one core\n", listener);
    for (std::size_t i = 2; i < sides.size(); ++i) {
        const double cpu = results[i].value("cpu").toDouble() * 100;
        std::printf("  drawn at %s: CPU %.1f %%, decoding and drawing %.1f %% of one core, received %s frames/s\n",
                    qPrintable(sides[i].view), cpu, cpu - listener, qPrintable(framesText(results[i])));
    }
    std::printf("  (goal: decoding and drawing under 25 %% of one core)\n");
    std::fflush(stdout);
}

void sixPersonGrid(DevServer& server, int seconds)
{
    std::printf("six-person grid at 720p, each participant its own process, test camera \"ball\" played from memory "
                "(load %s):\n",
                qPrintable(machineLoad()));
    std::fflush(stdout);
    const QString camera = QStringLiteral("1280x720@30:1700000:ball") + kCameraFromMemory;
    // The others join first, one after another, as people join a call; the app joins last and
    // waits for all five pictures before it measures.
    std::vector<SideSpec> sides;
    for (int i = 1; i < kPeople; ++i)
        sides.push_back({QStringLiteral("p%1").arg(i), camera, "none"});
    sides.push_back(
        {"p0", camera, QStringLiteral("%1x%2").arg(kGridTile.width()).arg(kGridTile.height()), kPeople - 1});
    const auto results = runSeparateSides(server, QStringLiteral("video-six"), sides, seconds, 3000);
    const QJsonObject& app = results.back();
    std::printf("  the app (viewing five tiles): CPU %.1f %% of one core, received %s frames/s in %s\n",
                app.value("cpu").toDouble() * 100, qPrintable(framesText(app)),
                qPrintable(app.value("sizes").toVariant().toStringList().join(QStringLiteral(", "))));
    double others = 0;
    for (std::size_t i = 0; i + 1 < results.size(); ++i)
        others += results[i].value("cpu").toDouble() * 100;
    std::printf("  each other participant (sending only): CPU %.1f %% of one core on average\n",
                others / double(results.size() - 1));
    std::printf("  (goal: the app under 100 %% of one core)\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--side") {
        // Pictures are drawn as a window's backing store is, off any screen.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        gst_init(nullptr, nullptr);
        return runSide(app.arguments().mid(2));
    }
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(3, atoi(argv[1])) : 10;
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    const QString onlyPicture = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();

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

    // A still picture with one moving thing, and fine detail moving everywhere (a camera that pans).
    QStringList pictures{QStringLiteral("ball"), QStringLiteral("smpte horizontal-speed=4")};
    if (!onlyPicture.isEmpty())
        pictures = pictures.filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(onlyPicture)));
    // Viewed whole (the full layer) and in a smaller view (the middle layer).
    for (const QString& view : {QStringLiteral("1280x720"), QStringLiteral("640x360")})
        for (const QString& picture : pictures)
            if (only.isEmpty() || only == "pair")
                oneToOne(server, picture, view, seconds);
    for (const QString& picture : pictures)
        if (only.isEmpty() || only == "share")
            sharedScreen(server, picture, seconds);
    if (only.isEmpty() || only == "grid")
        sixPersonGrid(server, seconds);
    return 0;
}
