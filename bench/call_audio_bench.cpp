// A call's sound through the dev server's room server on loopback, as the app's room client
// carries it (a private sound server, the real capture, Opus, WebRTC, forwarding, decoding, mixing
// and playout). Prints figures only. Targets: mouth to ear under 100 ms; a 1:1 call under 10 % of
// one core for one side.
//
// - Mouth to ear, measured from outside: a harness in a process of its own plays bursts of 1 kHz
//   (50 ms every second) into alice's microphone device and records, in the same GStreamer pipeline
//   and so on one clock, both that device and bob's speaker. The delay is from a burst's onset in
//   the microphone to its onset at bob's speaker, median of the bursts; the harness's own playback
//   delay is in both and falls out.
// - Echo: alice on loudspeakers (her speaker looped back into her microphone 20 ms later by the
//   sound server) hears noise from bob; bob's speaker is recorded after 5 s of it, once with
//   alice's echo canceller off and once with it on (noise suppression and gain control off both
//   times); the figure is how much quieter the echo is with the canceller.
// - Breaks: alice speaks a steady tone; the 5 ms stretches of bob's speaker where it falls below a
//   fifth of its usual level (a block lost, late or not played) are counted from the first in which
//   it is heard.
// - CPU: the process's CPU time over a stretch of the call, per participant, for a 1:1 call and a
//   six-person room (every participant publishing a tone and hearing the five others). The dev
//   server and the harness run in processes of their own and are not counted. The 1:1 call is
//   measured again with both sides speaking a tone, with the UI thread's own share and how often
//   it woke up: the sound's work belongs on GStreamer's threads.
//
// - Loudspeakers, two app instances (--loudspeakers): alice and bob each a process of their own,
//   each on loudspeakers (the speaker looped back into the microphone 40 ms later by the sound
//   server), with the call's canceller and gain control on (noise suppression off: the voices are
//   noise in syllables, which it exists to take away). Each talks in turn, half a second apart;
//   the figure is how far below how loud they spoke (their microphone device) they hear their own
//   voice come back (their speaker), from 7 s after they start talking, and in the first 7 s;
//   each 250 ms of the turn is given too, and each instance's log of when it measured its
//   loudspeaker's lateness. Alice talks (and joins) first, or bob with "bob-first". Each
//   process's own CPU (/proc) is given beside it.
//
// - Against the SDK (mode "sdk"): the app's room client (this process, one room) and a peer on the
//   official LiveKit Node SDK (devserver/livekit/sdk_peer_test/tone_peer.mjs, a process of its own)
//   in one 1:1 call, both speaking a tone all the time; each side's CPU time (utime + stime from
//   /proc) over the same stretches, several rounds, and their medians. The SDK's engine gathers no
//   candidates on a loopback device, so this mode runs itself in a network namespace of its own (as
//   the SDK peer tests do) where a veth pair carries 127.0.0.2. Needs `npm ci` in that folder.
//
//   build/bench/call_audio_bench [seconds per measurement] [pair]   (default 10; "pair": the 1:1 call only)
//   build/bench/call_audio_bench [seconds per round] sdk [rounds]   (default 10 s, 5 rounds)
//   build/bench/call_audio_bench --loudspeakers [seconds] [bob-first]
#include "app/core/media_room/livekit/livekit_room.h"
#include "app/core/media_room/livekit/testing/audio_probe.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/sound_server.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "bench/bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#pragma push_macro("signals")
#undef signals
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#pragma pop_macro("signals")

using namespace zorva;
using zorva::testing::DevServer;

namespace {

constexpr int kRate = 48000;
constexpr int kPeople = 6;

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

// The CPU time (user and system) process `pid` has used so far, in seconds, as /proc counts it;
// negative when it cannot be read (the process is gone).
double processCpuSeconds(const QString& pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.read(4096);
    // The fields after the command's name, which may hold spaces and ends at the last ')'.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

QString machineLoad()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

struct Call {
    DevServer* server = nullptr;
    SystemClock clock;
    std::vector<std::shared_ptr<LiveKitRoom>> rooms;

    std::shared_ptr<LiveKitRoom> join(const QString& room, const QString& identity, const QString& microphone,
                                      const QString& speaker)
    {
        RoomOptions options = RoomOptions::forCall(std::nullopt);
        options.microphone.noiseSuppression = false;  // the test sounds are steady tones and ticks
        return joinWith(options, room, identity, microphone, speaker);
    }

    std::shared_ptr<LiveKitRoom> joinWith(const RoomOptions& options, const QString& room, const QString& identity,
                                          const QString& microphone, const QString& speaker)
    {
        const auto answer =
            server->request("POST", "/__test__/livekit/token", QJsonObject{{"room", room}, {"identity", identity}})
                .json();
        auto lkRoom = std::make_shared<LiveKitRoom>(options, clock, AudioDevices{microphone, speaker});
        if (!finish(lkRoom->connect(answer.value("url").toString(), answer.value("token").toString(),
                                    ConnectOptions::forCall(false)))
            || !finish(lkRoom->setMicrophoneEnabled(true)))
            return nullptr;
        rooms.push_back(lkRoom);
        return lkRoom;
    }

    // Every room subscribes to every other participant's microphone.
    bool subscribeAll(int expectedOthers)
    {
        for (const auto& room : rooms) {
            if (!QTest::qWaitFor(
                    [&] {
                        int published = 0;
                        for (const auto& p : room->remoteParticipants())
                            published += p.audioPublications().empty() ? 0 : 1;
                        return published >= expectedOthers;
                    },
                    60000))
                return false;
            for (const auto& p : room->remoteParticipants())
                for (const auto* publication : p.audioPublications())
                    if (!finish(room->setSubscribed(p.identity, publication->info.sid, true)))
                        return false;
        }
        return true;
    }

    void leave()
    {
        for (const auto& room : rooms)
            finish(room->disconnect());
        rooms.clear();
    }
};

// The times, in seconds of the pipeline's running time, at which bursts start in what `sink`
// collects for `seconds`: where the level first rises after 300 ms of quiet.
struct Onsets {
    bool inBurst = false;
    double quietSince = -1;
    std::vector<double> times;

    void take(GstSample* sample)
    {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        if (!GST_CLOCK_TIME_IS_VALID(pts) || !gst_buffer_map(buffer, &map, GST_MAP_READ))
            return;
        const auto* values = reinterpret_cast<const gint16*>(map.data);
        const gsize count = map.size / 2;
        const gsize window = kRate / 1000;  // 1 ms
        for (gsize start = 0; start + window <= count; start += window) {
            double sum = 0;
            for (gsize i = start; i < start + window; ++i)
                sum += double(values[i]) * values[i];
            const double level = std::sqrt(sum / double(window)) / 32768.0;
            const double at = double(pts) / 1e9 + double(start) / kRate;
            if (level > 0.02 && !inBurst && quietSince >= 0 && at - quietSince > 0.3) {
                inBurst = true;
                times.push_back(at);
            } else if (level < 0.005) {
                if (inBurst || quietSince < 0)
                    quietSince = at;
                inBurst = false;
            }
        }
        gst_buffer_unmap(buffer, &map);
    }
};

// The harness (this program run with --harness): plays bursts into `microphone`, records it and
// `speaker` on one clock, and prints each burst's delay in ms on a line of its own.
int runHarness(const QString& microphone, const QString& speaker, int seconds)
{
    gst_init(nullptr, nullptr);
    const QString record = QStringLiteral("pulsesrc device=%1 buffer-time=20000 latency-time=5000 ! audioconvert ! "
                                          "audio/x-raw,format=S16LE,rate=%2,channels=1 ! appsink name=%3 sync=false ");
    const QString description =
        QStringLiteral("audiotestsrc is-live=true wave=ticks freq=1000 sine-periods-per-tick=50 volume=0.6 "
                       "samplesperbuffer=96 ! audio/x-raw,rate=%2,channels=1 ! pulsesink device=%1 buffer-time=20000 "
                       "latency-time=5000 ")
            .arg(microphone)
            .arg(kRate)
        + record.arg(microphone + QStringLiteral(".monitor")).arg(kRate).arg(QStringLiteral("said"))
        + record.arg(speaker + QStringLiteral(".monitor")).arg(kRate).arg(QStringLiteral("heard"));
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
    if (!pipeline)
        return 1;
    GstElement* said = gst_bin_get_by_name(GST_BIN(pipeline), "said");
    GstElement* heard = gst_bin_get_by_name(GST_BIN(pipeline), "heard");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    Onsets saidOnsets;
    Onsets heardOnsets;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000) {
        if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(said), 5 * GST_MSECOND)) {
            saidOnsets.take(sample);
            gst_sample_unref(sample);
        }
        if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(heard), 5 * GST_MSECOND)) {
            heardOnsets.take(sample);
            gst_sample_unref(sample);
        }
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(said);
    gst_object_unref(heard);
    gst_object_unref(pipeline);
    // Each burst said is paired with the first one heard within half a second after it.
    for (const double at : saidOnsets.times) {
        const auto next =
            std::find_if(heardOnsets.times.begin(), heardOnsets.times.end(), [&](double h) { return h > at; });
        if (at > 2.0 && next != heardOnsets.times.end() && *next - at < 0.5)  // the first meet a call settling
            std::printf("%.1f\n", (*next - at) * 1000);
    }
    return 0;
}

// The median delay, in ms, the harness measures from `microphone` to `speaker`; -1 when no burst
// came through. The rooms of this process go on meanwhile.
double mouthToEar(const QString& program, const QString& microphone, const QString& speaker, int seconds)
{
    QProcess harness;
    harness.start(program, {QStringLiteral("--harness"), microphone, speaker, QString::number(seconds)});
    if (!harness.waitForStarted())
        return -1;
    while (harness.state() != QProcess::NotRunning)
        QTest::qWait(20);
    std::vector<double> delays;
    for (const QByteArray& line : harness.readAllStandardOutput().split('\n')) {
        bool ok = false;
        const double delay = line.trimmed().toDouble(&ok);
        if (ok)
            delays.push_back(delay);
    }
    if (delays.empty())
        return -1;
    std::printf("  bursts heard: %zu, %.0f to %.0f ms\n", delays.size(),
                *std::min_element(delays.begin(), delays.end()), *std::max_element(delays.begin(), delays.end()));
    return bench::median(delays);
}

// The level of `speaker` over `ms`, as the root mean square of its samples (full scale 1).
double levelOf(const QString& speaker, int ms)
{
    const QString description =
        QStringLiteral("pulsesrc device=%1.monitor ! audioconvert ! "
                       "audio/x-raw,format=S16LE,rate=%2,channels=1 ! appsink name=sink sync=false")
            .arg(speaker)
            .arg(kRate);
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
    if (!pipeline)
        return -1;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    double sum = 0;
    std::uint64_t count = 0;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_MSECOND)) {
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                const auto* values = reinterpret_cast<const gint16*>(map.data);
                for (gsize i = 0; i < map.size / 2; ++i)
                    sum += double(values[i]) * values[i];
                count += map.size / 2;
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return count ? std::sqrt(sum / double(count)) / 32768.0 : -1;
}

// Breaks in a steady tone `speaker` plays, over `ms`: 5 ms stretches at less than a fifth of the
// tone's usual level (a lost or late block, an output that ran dry), counted from the first
// stretch in which the tone is heard: the quiet before it is the tone still on its way, not a
// break. How long that took is given too (-1 when it never came), and where the first few breaks
// began, in ms from then.
struct Breaks {
    int breaks = -1;
    int stretches = 0;
    int firstHeardMs = -1;
    std::vector<int> startsMs;
};

Breaks breaksIn(const QString& speaker, int ms)
{
    const QString description =
        QStringLiteral("pulsesrc device=%1.monitor ! audioconvert ! "
                       "audio/x-raw,format=S16LE,rate=%2,channels=1 ! appsink name=sink sync=false")
            .arg(speaker)
            .arg(kRate);
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
    if (!pipeline)
        return {};
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    std::vector<double> levels;
    std::vector<gint16> pending;
    const std::size_t window = kRate / 200;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_MSECOND)) {
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                const auto* values = reinterpret_cast<const gint16*>(map.data);
                pending.insert(pending.end(), values, values + map.size / 2);
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
            std::size_t at = 0;
            for (; at + window <= pending.size(); at += window) {
                double sum = 0;
                for (std::size_t i = at; i < at + window; ++i)
                    sum += double(pending[i]) * pending[i];
                levels.push_back(std::sqrt(sum / double(window)));
            }
            pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(at));
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    if (levels.empty())
        return {};
    const double usual = bench::median(levels);
    const auto heard = std::find_if(levels.begin(), levels.end(), [&](double level) { return level >= usual / 5; });
    if (usual <= 100 || heard == levels.end())
        return {};
    Breaks found{0, int(levels.end() - heard), int(heard - levels.begin()) * 5, {}};
    for (auto at = heard; at != levels.end(); ++at)
        if (*at < usual / 5) {
            ++found.breaks;
            if (*(at - 1) >= usual / 5 && found.startsMs.size() < 5)
                found.startsMs.push_back(int(at - heard) * 5);
        }
    return found;
}

// What bob hears of himself through alice's loudspeaker, with her canceller on or off.
double echoHeard(DevServer& server, bool cancel, int seconds)
{
    Call call;
    call.server = &server;
    RoomOptions options = RoomOptions::forCall(std::nullopt);
    options.microphone.echoCancellation = cancel;
    options.microphone.noiseSuppression = false;
    options.microphone.autoGainControl = false;
    const QString room = cancel ? QStringLiteral("bench-echo-on") : QStringLiteral("bench-echo-off");
    if (!call.join(room, "bob", "far_mic.monitor", "far_out")
        || !call.joinWith(options, room, "alice", "loud_mic.monitor", "loud_out") || !call.subscribeAll(1))
        return -1;
    QTest::qWait(5000);
    const double level = levelOf(QStringLiteral("far_out"), seconds * 1000);
    call.leave();
    return level;
}

// The process's CPU time over `seconds` of the call, as a share of one core.
double cpuShare(int seconds)
{
    const double before = processCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    QTest::qWait(seconds * 1000);
    return (processCpuSeconds() - before) / (double(timer.elapsed()) / 1000.0);
}

// What `seconds` of a call cost: the process's CPU as a share of one core, the UI thread's share
// of it, and how often the UI thread woke up a second.
struct CallCost {
    double share = 0;
    double uiShare = 0;
    double wakesPerSecond = 0;
};

CallCost callCost(int seconds)
{
    bench::WakeCounter wakes;
    const double uiBefore = bench::threadCpuMs();
    const double before = processCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    // Waits without a loop of its own (QTest::qWait turns the loop every few milliseconds).
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double elapsed = double(timer.elapsed()) / 1000.0;
    const double total = processCpuSeconds() - before;
    return {total / elapsed, (bench::threadCpuMs() - uiBefore) / 1000.0 / elapsed, wakes.wakes() / elapsed};
}

// One app instance of the loudspeaker mode (this program run with --participant): joins `room` as
// `identity` on its own devices, hears everyone else, says "ready" and stays until its input ends.
int runParticipant(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString url = args.value(2);
    const QString token = args.value(3);
    const QString device = args.value(4);
    gst_init(nullptr, nullptr);
    SystemClock clock;
    RoomOptions options = RoomOptions::forCall(std::nullopt);
    options.microphone.noiseSuppression = false;  // the voices are noise
    auto room = std::make_shared<LiveKitRoom>(options, clock,
                                              AudioDevices{device + QStringLiteral("_mic.monitor"), device + "_out"});
    if (!finish(room->connect(url, token, ConnectOptions::forCall(false))) || !finish(room->setMicrophoneEnabled(true)))
        return 1;
    if (!QTest::qWaitFor(
            [&] {
                for (const auto& p : room->remoteParticipants())
                    if (!p.audioPublications().empty())
                        return true;
                return false;
            },
            60000))
        return 1;
    for (const auto& p : room->remoteParticipants())
        for (const auto* publication : p.audioPublications())
            if (!finish(room->setSubscribed(p.identity, publication->info.sid, true)))
                return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            app.quit();
    });
    app.exec();
    finish(room->disconnect());
    return 0;
}

// The mean square of each of `speakers`' sound (full scale 1) in windows of `windowMs`, over `ms`
// from now, all recorded in one pipeline so the windows line up; `at` runs once `atMs` have passed.
std::vector<std::vector<double>> windowedLevels(const QStringList& speakers, int ms, int windowMs, int atMs,
                                                const std::function<void()>& at)
{
    QString description;
    for (int i = 0; i < speakers.size(); ++i)
        description += QStringLiteral("pulsesrc device=%1.monitor ! audioconvert ! "
                                      "audio/x-raw,format=S16LE,rate=%2,channels=1 ! appsink name=sink%3 sync=false ")
                           .arg(speakers[i])
                           .arg(kRate)
                           .arg(i);
    std::vector<std::vector<double>> levels(std::size_t(speakers.size()),
                                            std::vector<double>(std::size_t(ms / windowMs)));
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
    if (!pipeline)
        return {};
    std::vector<GstElement*> sinks;
    for (int i = 0; i < speakers.size(); ++i)
        sinks.push_back(gst_bin_get_by_name(GST_BIN(pipeline), QStringLiteral("sink%1").arg(i).toUtf8().constData()));
    std::vector<std::uint64_t> counts(sinks.size());
    const std::uint64_t perWindow = std::uint64_t(kRate) * std::uint64_t(windowMs) / 1000;
    const std::uint64_t wanted = perWindow * levels[0].size();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    QElapsedTimer timer;
    timer.start();
    bool ran = false;
    while (timer.elapsed() < ms + 2000
           && std::any_of(counts.begin(), counts.end(), [&](std::uint64_t c) { return c < wanted; })) {
        for (std::size_t s = 0; s < sinks.size(); ++s)
            while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sinks[s]), 0)) {
                GstMapInfo map;
                GstBuffer* buffer = gst_sample_get_buffer(sample);
                if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                    const auto* values = reinterpret_cast<const gint16*>(map.data);
                    for (gsize i = 0; i < map.size / 2 && counts[s] < wanted; ++i, ++counts[s])
                        levels[s][counts[s] / perWindow] += double(values[i]) * values[i] / (32768.0 * 32768.0);
                    gst_buffer_unmap(buffer, &map);
                }
                gst_sample_unref(sample);
            }
        if (!ran && timer.elapsed() >= atMs) {
            ran = true;
            at();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    for (GstElement* sink : sinks)
        gst_object_unref(sink);
    gst_object_unref(pipeline);
    for (auto& device : levels)
        for (double& level : device)
            level /= double(perWindow);
    return levels;
}

double rmsOfWindows(const std::vector<double>& levels, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t i = from; i < std::min(to, levels.size()); ++i)
        sum += levels[i];
    return to > from ? std::sqrt(sum / double(std::min(to, levels.size()) - from)) : -1;
}

// Two app instances, each on loudspeakers, each a process of its own: how far below their own
// voice each hears it come back. `bobFirst` has bob talk first (and join first).
int runLoudspeakers(const QString& program, int seconds, bool bobFirst)
{
    testing::SoundServer sound;
    QByteArray devices;
    for (const char* who : {"alice", "bob"})
        devices += QStringLiteral("load-module module-null-sink sink_name=%1_mic\n"
                                  "load-module module-null-sink sink_name=%1_out\n"
                                  "load-module module-loopback source=%1_out.monitor sink=%1_mic latency_msec=40\n")
                       .arg(QLatin1String(who))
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
    const QStringList people = bobFirst ? QStringList{QStringLiteral("bob"), QStringLiteral("alice")}
                                        : QStringList{QStringLiteral("alice"), QStringLiteral("bob")};
    // How loud each talks, before anyone's loudspeaker can play it back into the microphone. The
    // first voice this process plays reads several dB low however long it is waited for: each is
    // measured twice and the second kept.
    std::vector<double> voices(std::size_t(people.size()));
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < voices.size(); ++i) {
            const testing::Voice talking(people[int(i)] + QStringLiteral("_mic"));
            QTest::qWait(500);
            voices[i] = levelOf(people[int(i)] + QStringLiteral("_mic"), 2000);
        }
    std::vector<std::unique_ptr<QProcess>> instances;
    for (const QString& who : people) {
        const auto answer = server
                                .request("POST", "/__test__/livekit/token",
                                         QJsonObject{{"room", "bench-loudspeakers"}, {"identity", who}})
                                .json();
        auto instance = std::make_unique<QProcess>();
        instance->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Each says when it measures how late its microphone hears its speaker, on the bench's clock.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zorva.livekit.media.info=true"));
        environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"),
                           QStringLiteral("%{time boot} ") + who + QStringLiteral(": %{message}"));
        instance->setProcessEnvironment(environment);
        instance->start(
            program,
            {QStringLiteral("--participant"), answer.value("url").toString(), answer.value("token").toString(), who});
        if (!instance->waitForStarted())
            return 1;
        instances.push_back(std::move(instance));
    }
    for (auto& instance : instances)
        if (!QTest::qWaitFor([&] { return instance->readAllStandardOutput().contains("ready"); }, 90000)) {
            std::fprintf(stderr, "an app instance did not join\n");
            return 1;
        }
    std::printf("two app instances on loudspeakers (40 ms loops), each a process of its own:\n");
    for (int talker = 0; talker < 2; ++talker) {
        const QString who = people[talker];
        // A pause between turns, as people leave one: the first talker's last words are still on
        // their way to the second's speaker for a mouth-to-ear's time, and they are no echo.
        if (talker > 0)
            QTest::qWait(500);
        QElapsedTimer now;
        now.start();
        std::fprintf(stderr, "%.3f %s starts talking\n", double(now.msecsSinceReference()) / 1000.0, qPrintable(who));
        const testing::Voice talking(who + QStringLiteral("_mic"));
        // What comes back from 7 s on, and the whole turn in 250 ms windows beside the microphone.
        constexpr int kWindowMs = 250;
        constexpr int kSettleMs = 7000;
        std::vector<double> cpuBefore;
        QElapsedTimer stretch;
        const auto levels =
            windowedLevels({who + QStringLiteral("_mic"), who + QStringLiteral("_out")}, kSettleMs + seconds * 1000,
                           kWindowMs, kSettleMs, [&] {
                               for (auto& instance : instances)
                                   cpuBefore.push_back(processCpuSeconds(QString::number(instance->processId())));
                               stretch.start();
                           });
        if (levels.empty() || cpuBefore.empty())
            return 1;
        const double elapsed = double(stretch.elapsed()) / 1000.0;
        const double spoken = voices[std::size_t(talker)];
        const double back = rmsOfWindows(levels[1], kSettleMs / kWindowMs, levels[1].size());
        const double early = rmsOfWindows(levels[1], 0, kSettleMs / kWindowMs);
        std::printf("  %s talks at %.4f and hears itself back at %.4f: %.1f dB below (target at least 20); "
                    "in the first 7 s %.1f dB below\n",
                    qPrintable(who), spoken, back, 20 * std::log10(spoken / std::max(back, 1e-6)),
                    20 * std::log10(spoken / std::max(early, 1e-6)));
        std::printf("    what comes back, dB below the voice, each 250 ms:");
        for (std::size_t i = 0; i < levels[1].size(); ++i)
            std::printf("%s%.0f", i % 8 == 0 ? "\n     " : " ",
                        10 * std::log10(spoken * spoken / std::max(levels[1][i], 1e-12)));
        std::printf("\n    the microphone (voice and loudspeaker), dB below the voice, each 250 ms:");
        for (std::size_t i = 0; i < levels[0].size(); ++i)
            std::printf("%s%.0f", i % 8 == 0 ? "\n     " : " ",
                        10 * std::log10(spoken * spoken / std::max(levels[0][i], 1e-12)));
        std::printf("\n");
        for (std::size_t i = 0; i < instances.size(); ++i)
            std::printf("    %s's process: %.1f %% of one core\n", qPrintable(people[int(i)]),
                        100 * (processCpuSeconds(QString::number(instances[i]->processId())) - cpuBefore[i]) / elapsed);
    }
    for (auto& instance : instances) {
        instance->closeWriteChannel();
        if (!instance->waitForFinished(20000))
            instance->kill();
    }
    return 0;
}

// The SDK peer's lines on its standard output, read as they come.
struct SdkPeer {
    QProcess process;
    QByteArray out;
    double lastLevel = -1;

    bool start(const QJsonObject& access)
    {
        const QString folder = QStringLiteral(ZORVA_SOURCE_DIR "/devserver/livekit/sdk_peer_test");
        process.setWorkingDirectory(folder);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("node"),
                      {folder + QStringLiteral("/tone_peer.mjs"), access.value("url").toString(),
                       access.value("token").toString(), QStringLiteral("330")});
        return process.waitForStarted(10000) && waitFor("\"published\"");
    }
    // Reads what has come; true once `word` has.
    bool read(const QByteArray& word = {})
    {
        out += process.readAllStandardOutput();
        int end = 0;
        while ((end = out.indexOf('\n')) >= 0) {
            const QJsonObject line = QJsonDocument::fromJson(out.left(end)).object();
            if (line.value("event") == QLatin1String("heard"))
                lastLevel = line.value("level").toDouble();
            if (!word.isEmpty() && out.left(end).contains(word)) {
                out.remove(0, end + 1);
                return true;
            }
            out.remove(0, end + 1);
        }
        return false;
    }
    bool waitFor(const QByteArray& word)
    {
        return QTest::qWaitFor([&] { return read(word) || process.state() == QProcess::NotRunning; }, 60000)
            && process.state() == QProcess::Running;
    }
    void leave()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

// A 1:1 call of the app's room client (this process) and the SDK peer, both speaking a tone: each
// side's CPU over `rounds` stretches of `seconds`.
int runAgainstSdk(int seconds, int rounds)
{
    testing::SoundServer sound;
    sound.addConfiguration("load-module module-null-sink sink_name=out_0\n"
                           "load-module module-null-sink sink_name=mic_0\n"
                           "load-module module-sine-source source_name=tone_0 frequency=440\n"
                           "load-module module-loopback source=tone_0 sink=mic_0 latency_msec=20\n");
    if (!sound.start()) {
        std::fprintf(stderr, "no sound server: %s\n", qPrintable(sound.errorString()));
        return 1;
    }
    DevServer server;
    if (!server.start()) {
        std::fprintf(stderr, "no dev server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    Call call;
    call.server = &server;
    SdkPeer peer;
    if (!call.join("bench-sdk", "app", "mic_0.monitor", "out_0")) {
        std::fprintf(stderr, "the app's side did not join\n");
        return 1;
    }
    const QJsonObject access =
        server.request("POST", "/__test__/livekit/token", QJsonObject{{"room", "bench-sdk"}, {"identity", "sdk"}})
            .json();
    if (!peer.start(access)) {
        std::fprintf(stderr, "the SDK peer did not publish (is node there, and `npm ci` run in its folder?)\n");
        return 1;
    }
    if (!call.subscribeAll(1)) {
        std::fprintf(stderr, "the app did not subscribe to the SDK peer\n");
        peer.leave();
        return 1;
    }
    const auto room = call.rooms.front();
    QString sid;
    for (const auto& p : room->remoteParticipants())
        for (const auto* publication : p.audioPublications())
            sid = publication->info.sid;
    QTest::qWait(3000);  // both ends' media settles before the measured stretches
    // What the app has received of the SDK peer's sound so far.
    const auto received = [&] {
        auto bytes = std::make_shared<std::int64_t>(-1);
        auto ask = [](std::shared_ptr<LiveKitRoom> r, QString track,
                      std::shared_ptr<std::int64_t> out) -> QCoro::Task<> {
            const auto value = co_await r->receiverBytes(QStringLiteral("sdk"), track);
            *out = value.value_or(-1);
        };
        finish(ask(room, sid, bytes));
        return *bytes;
    };
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QString other = QString::number(peer.process.processId());
    std::printf("1:1 call, the app's room client against the LiveKit Node SDK peer, both speaking a tone "
                "(CPU time from /proc, %d s a round):\n",
                seconds);
    std::vector<double> apps;
    std::vector<double> sdks;
    for (int round = 0; round < rounds; ++round) {
        const QString loadBefore = machineLoad();
        const std::int64_t bytesBefore = received();
        const double appBefore = processCpuSeconds(self);
        const double sdkBefore = processCpuSeconds(other);
        QElapsedTimer timer;
        timer.start();
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double elapsed = double(timer.elapsed()) / 1000.0;
        const double app = (processCpuSeconds(self) - appBefore) / elapsed;
        const double sdkNow = processCpuSeconds(other);
        peer.read();
        const std::int64_t bytesAfter = received();
        if (sdkNow < 0 || sdkBefore < 0) {
            std::fprintf(stderr, "the SDK peer is gone\n");
            break;
        }
        const double sdk = (sdkNow - sdkBefore) / elapsed;
        apps.push_back(app);
        sdks.push_back(sdk);
        std::printf("  round %d: app %.1f %%, SDK peer %.1f %% of one core: %.2fx (the app received %.1f kbit/s, the "
                    "SDK peer heard level %.2f; load %s -> %s)\n",
                    round + 1, app * 100, sdk * 100, sdk > 0 ? app / sdk : 0.0,
                    double(bytesAfter - bytesBefore) * 8 / 1000 / elapsed, peer.lastLevel, qPrintable(loadBefore),
                    qPrintable(machineLoad()));
        std::fflush(stdout);
    }
    const double app = bench::median(apps);
    const double sdk = bench::median(sdks);
    std::printf("  median: app %.1f %% (target under 10 %%), SDK peer %.1f %%: %.2fx the SDK peer (target at most "
                "1.0)\n",
                app * 100, sdk * 100, sdk > 0 ? app / sdk : 0.0);
    peer.leave();
    call.leave();
    return 0;
}

// Runs this program again in a network namespace of its own whose only addresses are in
// 127.0.0.0/8, the SDK peer's path to the dev server on 127.0.0.2.
int inNetworkNamespace(int argc, char** argv)
{
    std::vector<char*> args;
    static char unshare[] = "unshare";
    static char user[] = "-r";
    static char network[] = "-n";
    static char shell[] = "sh";
    static char command[] = "-c";
    static char script[] = "set -e; ip link set lo up; ip link add lk-bench0 type veth peer name lk-bench1; "
                           "ip addr add 127.0.0.2/8 dev lk-bench0; ip link set lk-bench1 up; ip link set lk-bench0 up; "
                           "ZORVA_BENCH_NETNS=1 exec \"$@\"";
    args.push_back(unshare);
    if (getuid() != 0)
        args.push_back(user);
    for (char* arg : {network, shell, command, script, shell})
        args.push_back(arg);
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("unshare", args.data());
    std::perror("unshare");
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--harness") == 0)
        return runHarness(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), atoi(argv[4]));
    if (argc == 5 && std::strcmp(argv[1], "--participant") == 0)
        return runParticipant(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--loudspeakers") == 0) {
        QCoreApplication app(argc, argv);
        return runLoudspeakers(QCoreApplication::applicationFilePath(), argc > 2 ? std::max(3, atoi(argv[2])) : 10,
                               argc > 3 && std::strcmp(argv[3], "bob-first") == 0);
    }
    const bool sdk = argc > 2 && std::strcmp(argv[2], "sdk") == 0;
    if (sdk && qEnvironmentVariableIsEmpty("ZORVA_BENCH_NETNS"))
        return inNetworkNamespace(argc, argv);
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(3, atoi(argv[1])) : 10;
    if (sdk)
        return runAgainstSdk(seconds, argc > 3 ? std::max(1, atoi(argv[3])) : 5);
    const bool pairOnly = argc > 2 && std::strcmp(argv[2], "pair") == 0;
    const QString program = QCoreApplication::applicationFilePath();

    testing::SoundServer sound;
    QByteArray devices;
    for (int i = 0; i < kPeople; ++i)
        devices += QStringLiteral("load-module module-null-sink sink_name=out_%1\n"
                                  "load-module module-null-sink sink_name=mic_%1\n")
                       .arg(i)
                       .toUtf8();
    // Everyone but the first speaks a tone of their own in the six-person room.
    for (int i = 1; i < kPeople; ++i)
        devices += QStringLiteral("load-module module-sine-source source_name=tone_%1 frequency=%2\n"
                                  "load-module module-loopback source=tone_%1 sink=mic_%1 latency_msec=20\n")
                       .arg(i)
                       .arg(300 + 110 * i)
                       .toUtf8();
    devices += "load-module module-null-sink sink_name=loud_out\n"
               "load-module module-null-sink sink_name=loud_mic\n"
               "load-module module-loopback source=loud_out.monitor sink=loud_mic latency_msec=20\n"
               "load-module module-null-sink sink_name=far_mic\n"
               "load-module module-null-sink sink_name=far_out\n";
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
        if (!call.join("bench-pair", "alice", "mic_0.monitor", "out_0")
            || !call.join("bench-pair", "bob", "mic_1.monitor", "out_1") || !call.subscribeAll(1)) {
            std::fprintf(stderr, "the 1:1 call did not connect\n");
            return 1;
        }
        std::printf("the harness against itself (alice's microphone device heard straight; should read 0):\n");
        std::printf("  %.0f ms\n", mouthToEar(program, "mic_0", "mic_0", seconds / 2 + 3));
        std::printf("1:1 call through the dev server on loopback:\n");
        const double delay = mouthToEar(program, "mic_0", "out_1", seconds);
        std::printf("  mouth to ear: %.0f ms (median; target under 100 ms)\n", delay);
        const double share = cpuShare(seconds);
        std::printf("  CPU: %.1f %% of one core for both sides, %.1f %% for one (target under 10 %%)\n", share * 100,
                    share * 50);
        // Both sides speak: alice a tone of her own beside bob's, played by the sound server so that
        // this process's CPU is the call's alone. It is played into her microphone device as a stream
        // the device reads as it plays, and so heard at once: a sine source switched on through a
        // loopback (as the others are) hands out 2 s blocks, and its tone reached bob's speaker
        // 0.6-2.3 s later, a different time each run; what of that fell in the measured stretch
        // was counted as breaks.
        sound.control({QStringLiteral("load-module"), QStringLiteral("module-sine"), QStringLiteral("sink=mic_0"),
                       QStringLiteral("frequency=523")});
        QTest::qWait(1000);
        const Breaks heard = breaksIn(QStringLiteral("out_1"), seconds * 1000);
        std::printf("  alice's steady tone at bob's speaker: %d of %d stretches of 5 ms broken (target 0), first heard "
                    "%d ms into the measurement\n",
                    heard.breaks, heard.stretches, heard.firstHeardMs);
        if (!heard.startsMs.empty()) {
            std::printf("    breaks beginning at");
            for (const int at : heard.startsMs)
                std::printf(" %d", at);
            std::printf(" ms from then\n");
        }
        const CallCost both = callCost(seconds);
        sound.control({QStringLiteral("unload-module"), QStringLiteral("module-sine")});
        std::printf("  both speaking: %.1f %% of one core for both sides, %.1f %% for one (target under 10 %%; %.1f %% "
                    "on the UI thread), the UI thread woken %.1f times a second for both (goal at most 50 for one)\n",
                    both.share * 100, both.share * 50, both.uiShare * 100, both.wakesPerSecond);
        call.leave();
    }
    if (pairOnly)
        return 0;
    {
        // Noise carries every frequency a voice has.
        GstElement* voice = gst_parse_launch("audiotestsrc is-live=true wave=pink-noise volume=0.25 ! audioconvert ! "
                                             "audioresample ! pulsesink device=far_mic",
                                             nullptr);
        if (voice)
            gst_element_set_state(voice, GST_STATE_PLAYING);
        const double open = echoHeard(server, false, 3);
        const double cancelled = echoHeard(server, true, 3);
        if (voice) {
            gst_element_set_state(voice, GST_STATE_NULL);
            gst_object_unref(voice);
        }
        std::printf("echo of bob's noise through alice's loudspeaker (20 ms loop), after 5 s:\n");
        if (open > 0 && cancelled >= 0)
            std::printf("  %.4f without the canceller, %.4f with it: %.1f dB less (target at least 20)\n", open,
                        cancelled, 20 * std::log10(open / std::max(cancelled, 1e-6)));
        else
            std::printf("  not measured: the call did not connect\n");
    }
    {
        Call call;
        call.server = &server;
        for (int i = 0; i < kPeople; ++i)
            if (!call.join("bench-six", QStringLiteral("p%1").arg(i), QStringLiteral("mic_%1.monitor").arg(i),
                           QStringLiteral("out_%1").arg(i))) {
                std::fprintf(stderr, "the six-person room did not connect\n");
                return 1;
            }
        if (!call.subscribeAll(kPeople - 1)) {
            std::fprintf(stderr, "the six-person room did not subscribe\n");
            return 1;
        }
        QTest::qWait(2000);  // the subscriptions' media settles before the measured stretch
        const double share = cpuShare(seconds);
        std::printf("six-person room (%d rooms in this process):\n  CPU: %.1f %% of one core in all, %.1f %% per "
                    "participant\n",
                    kPeople, share * 100, share * 100 / kPeople);
        call.leave();
    }
    return 0;
}
