#include "app/core/media_room/livekit/echo_alignment.h"

#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#pragma push_macro("signals")
#undef signals
#include <gst/audio/gstaudiosink.h>
#include <gst/gst.h>
#pragma pop_macro("signals")

namespace output_timeline {

constexpr int kDeviceRate = 48000;

// How long a sample takes from the device's hands to the ear.
constexpr gint64 kDeviceDelayUs = 100'000;

// A sound device for the output's sink to play into: it plays each block in real time, `startLate`
// µs after it was opened (as a sound server takes a moment to start playing a new stream), and, from
// `wanderAfter` samples on, reports `wander` samples more (or fewer) still to play than it has, as a
// sound server's clock does now and then with nothing played any differently. What it was given is
// kept to be looked at: sample i is heard kDeviceDelayUs after `startsAt` + i / kDeviceRate.
struct Device {
    GstAudioSink parent;
    std::mutex* mutex;
    std::vector<std::int16_t>* played;
    gint64 due;
    int wander;
    std::int64_t wanderAfter;
    gint64 startLate;
    gint64 startsAt;
    // Samples whose write has returned: the ring buffer counts those as handed over.
    std::int64_t handedOver;
};

struct DeviceClass {
    GstAudioSinkClass parent;
};

G_DEFINE_TYPE(Device, device, GST_TYPE_AUDIO_SINK)

Device* asDevice(GstAudioSink* sink) { return reinterpret_cast<Device*>(sink); }

gboolean deviceOpen(GstAudioSink*) { return TRUE; }
gboolean deviceClose(GstAudioSink*) { return TRUE; }
gboolean deviceUnprepare(GstAudioSink*) { return TRUE; }
void deviceReset(GstAudioSink*) {}

gboolean devicePrepare(GstAudioSink* sink, GstAudioRingBufferSpec* spec)
{
    spec->segsize = gint(GST_AUDIO_INFO_BPF(&spec->info) * kDeviceRate / 100);
    spec->segtotal = 20;  // room for a loaded machine: a late block would be a break of its own
    Device* device = asDevice(sink);
    device->startsAt = g_get_monotonic_time() + device->startLate;
    device->due = device->startsAt;
    return TRUE;
}

gint deviceWrite(GstAudioSink* sink, gpointer data, guint length)
{
    Device* device = asDevice(sink);
    const auto count = std::int64_t(length / sizeof(std::int16_t));
    gint64 wait = 0;
    {
        std::lock_guard lock(*device->mutex);
        const auto* samples = static_cast<const std::int16_t*>(data);
        device->played->insert(device->played->end(), samples, samples + count);
        // The device takes a block once it starts playing the one before it.
        wait = device->due - g_get_monotonic_time();
        device->due += count * G_USEC_PER_SEC / kDeviceRate;
    }
    if (wait > 0)
        g_usleep(gulong(wait));
    std::lock_guard lock(*device->mutex);
    device->handedOver += count;
    return gint(length);
}

// What was handed over and is not heard yet, to the sample: the sink's clock reads exactly what is
// heard, and stands still until the device starts.
guint deviceDelay(GstAudioSink* sink)
{
    Device* device = asDevice(sink);
    std::lock_guard lock(*device->mutex);
    const std::int64_t written = std::int64_t(device->played->size());
    const std::int64_t played =
        std::max<std::int64_t>(0, written - (device->due - g_get_monotonic_time()) * kDeviceRate / G_USEC_PER_SEC);
    const std::int64_t held = device->handedOver - std::min(played, device->handedOver);
    const bool wandered = written >= device->wanderAfter;
    return guint(held + kDeviceDelayUs * kDeviceRate / G_USEC_PER_SEC + (wandered ? device->wander : 0));
}

void device_class_init(DeviceClass* klass)
{
    auto* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(element, "Test sound device", "Sink/Audio", "Plays in real time", "zorva");
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1");
    gst_element_class_add_pad_template(element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);
    auto* sink = GST_AUDIO_SINK_CLASS(klass);
    sink->open = deviceOpen;
    sink->prepare = devicePrepare;
    sink->unprepare = deviceUnprepare;
    sink->close = deviceClose;
    sink->write = deviceWrite;
    sink->delay = deviceDelay;
    sink->reset = deviceReset;
}

void device_init(Device*) {}

// Where the device's ticks after `from` start: the first loud sample after 50 ms of quiet.
std::vector<std::int64_t> tickOnsets(const std::vector<std::int16_t>& samples, std::size_t from)
{
    constexpr std::size_t kQuietBefore = kDeviceRate / 20;
    std::vector<std::int64_t> onsets;
    std::size_t quiet = 0;
    for (std::size_t i = from; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < 1000) {
            ++quiet;
            continue;
        }
        if (quiet >= kQuietBefore)
            onsets.push_back(std::int64_t(i));
        quiet = 0;
    }
    return onsets;
}

// How much later (in ns) the device played the ticks after `from` than the source made them: each
// tick is `interval` samples after the one before it unless the sink moved its playout between them.
std::int64_t playoutMovedIn(const std::vector<std::int16_t>& samples, std::size_t from, std::int64_t interval)
{
    std::int64_t moved = 0;
    std::int64_t last = -1;
    for (const std::int64_t at : tickOnsets(samples, from)) {
        if (last >= 0) {
            const std::int64_t gap = at - last;
            const std::int64_t ticks = (gap + interval / 2) / interval;
            moved += gap - ticks * interval;
        }
        last = at;
    }
    return moved * 1'000'000'000 / kDeviceRate;
}

// Where the device's ticks after `from` were heard against where the sink's clocks put them, in ns
// (the median; positive: later): the ticks are due at `due` and whole `interval`s after it.
std::int64_t heardOffTime(const std::vector<std::int16_t>& samples, std::size_t from, gint64 startsAtUs,
                          GstClockTime due, std::int64_t interval)
{
    std::vector<std::int64_t> off;
    for (const std::int64_t at : tickOnsets(samples, from)) {
        const std::int64_t heard = (startsAtUs + kDeviceDelayUs) * 1000 + at * 1'000'000'000 / kDeviceRate;
        const std::int64_t since = heard - std::int64_t(due);
        const std::int64_t ticks = (since + interval / 2) / interval;
        off.push_back(since - ticks * interval);
    }
    if (off.empty())
        return std::numeric_limits<std::int64_t>::max();
    std::nth_element(off.begin(), off.begin() + std::ptrdiff_t(off.size() / 2), off.end());
    return off[off.size() / 2];
}

// The call's output in small: a 2 ms tick every 250 ms of running time from a live source, in
// blocks of 10 ms, into the device through a sink on the system clock, not its own, whose playout
// the alignment follows.
struct Output {
    static constexpr std::int64_t kTickInterval = 250'000'000;
    std::mutex mutex;
    std::vector<std::int16_t> played;
    GstElement* pipeline = nullptr;
    GstElement* sink = nullptr;
    Device* device = nullptr;
    zorva::EchoAlignment alignment;
    // The running time at which the source made its first tick.
    std::atomic<GstClockTime> firstTick{GST_CLOCK_TIME_NONE};

    static GstPadProbeReturn onMade(GstPad* pad, GstPadProbeInfo* info, gpointer data)
    {
        auto* output = static_cast<Output*>(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
        GstMapInfo map;
        if (!event || !buffer || !GST_BUFFER_PTS_IS_VALID(buffer) || !gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            if (event)
                gst_event_unref(event);
            return GST_PAD_PROBE_OK;
        }
        const auto* samples = reinterpret_cast<const std::int16_t*>(map.data);
        const std::size_t count = map.size / sizeof(std::int16_t);
        const auto onset = std::find_if(samples, samples + count, [](std::int16_t v) { return std::abs(v) >= 1000; });
        if (onset != samples + count) {
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(event, &segment);
            output->firstTick = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer))
                + GstClockTime(onset - samples) * GST_SECOND / kDeviceRate;
        }
        gst_buffer_unmap(buffer, &map);
        gst_event_unref(event);
        return onset != samples + count ? GST_PAD_PROBE_REMOVE : GST_PAD_PROBE_OK;
    }

    ~Output()
    {
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }

    // The device starts `startLateMs` late and, from `wanderAfter` samples on, reports `wander`
    // samples more still to play.
    bool start(int startLateMs, int wander = 0, std::int64_t wanderAfter = 0)
    {
        pipeline = gst_pipeline_new(nullptr);
        GstElement* source = gst_element_factory_make("audiotestsrc", nullptr);
        GstElement* format = gst_element_factory_make("capsfilter", nullptr);
        sink = static_cast<GstElement*>(g_object_new(device_get_type(), nullptr));
        if (!pipeline || !source || !format || !sink)
            return false;
        device = reinterpret_cast<Device*>(sink);
        device->mutex = &mutex;
        device->played = &played;
        device->wander = wander;
        device->wanderAfter = wanderAfter;
        device->startLate = gint64(startLateMs) * 1000;
        g_object_set(source, "is-live", TRUE, "samplesperbuffer", 480, "volume", 0.5, "freq", 1000.0,
                     "sine-periods-per-tick", 2u, "tick-interval", guint64(kTickInterval), nullptr);
        gst_util_set_object_arg(G_OBJECT(source), "wave", "ticks");
        GstPad* made = gst_element_get_static_pad(source, "src");
        gst_pad_add_probe(made, GST_PAD_PROBE_TYPE_BUFFER, onMade, this, nullptr);
        gst_object_unref(made);
        GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1");
        g_object_set(format, "caps", caps, nullptr);
        gst_caps_unref(caps);
        // As the call's output: blocks of 10 ms, the sink's clock not the pipeline's.
        g_object_set(sink, "buffer-time", gint64(200'000), "latency-time", gint64(10'000), nullptr);
        alignment.followPlayout(sink);
        gst_bin_add_many(GST_BIN(pipeline), source, format, sink, nullptr);
        if (!gst_element_link_many(source, format, sink, nullptr))
            return false;
        GstClock* clock = gst_system_clock_obtain();
        gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
        gst_object_unref(clock);
        return gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }

    std::size_t playedSoFar()
    {
        std::lock_guard lock(mutex);
        return played.size();
    }

    // When the sink means the first tick to be heard, on the system clock.
    GstClockTime tickDue() const
    {
        return gst_element_get_base_time(pipeline) + firstTick.load() + gst_base_sink_get_latency(GST_BASE_SINK(sink));
    }
};

}  // namespace output_timeline

using output_timeline::heardOffTime;
using output_timeline::kDeviceRate;
using output_timeline::Output;
using output_timeline::playoutMovedIn;

class EchoAlignmentTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { gst_init(nullptr, nullptr); }

    void theCancellersFarEndMovesWithThePlayout_data()
    {
        QTest::addColumn<int>("wanderMs");
        QTest::newRow("the device's clock falls behind") << 80;
        QTest::newRow("the device's clock runs ahead") << -80;
    }

    // The output's sink plays on the call's clock and moves its playout when its device's clock
    // wanders from it, here a few seconds in with nothing played any differently: the loudspeaker's
    // echo comes back that much earlier or later. The far end given to the canceller moves with it
    // at once, by as much as the sound did.
    void theCancellersFarEndMovesWithThePlayout()
    {
        QFETCH(int, wanderMs);
        Output output;
        QVERIFY(output.start(0, wanderMs * kDeviceRate / 1000, 2 * kDeviceRate));
        // The sink's first second (and a half) is its own to settle in.
        QTest::qWait(1500);
        const std::int64_t shiftBefore = output.alignment.shiftInUse();
        const std::size_t from = output.playedSoFar();
        QTest::qWait(4500);
        gst_element_set_state(output.pipeline, GST_STATE_NULL);
        std::lock_guard lock(output.mutex);
        QVERIFY2(output.played.size() > std::size_t(4 * kDeviceRate),
                 qPrintable(QString::number(output.played.size())));
        const std::int64_t soundMoved =
            playoutMovedIn(output.played, from, Output::kTickInterval * kDeviceRate / 1'000'000'000);
        const std::int64_t farEndMoved = output.alignment.shiftInUse() - shiftBefore;
        const QString moves = QStringLiteral("the sound moved %1 ms, the far end %2 ms")
                                  .arg(double(soundMoved) / 1e6)
                                  .arg(double(farEndMoved) / 1e6);
        // The sink follows its device, by all of the wander at once.
        QVERIFY2(std::llabs(soundMoved + std::int64_t(wanderMs) * 1'000'000) <= 3'000'000, qPrintable(moves));
        QVERIFY2(std::llabs(farEndMoved - soundMoved) <= 3'000'000, qPrintable(moves));
    }

    void theSoundIsHeardWhenTheClocksSay_data()
    {
        QTest::addColumn<int>("startLateMs");
        QTest::newRow("at once") << 0;
        QTest::newRow("12 ms late") << 12;
        QTest::newRow("30 ms late") << 30;
        QTest::newRow("170 ms late") << 170;
    }

    // A sound server starts playing a new stream a moment after it is handed the first block, and
    // the sink's clock stands still until then: the sink moves its playout earlier by as much, so
    // that each sound is heard when the call's clock says, not that much later for the whole call.
    void theSoundIsHeardWhenTheClocksSay()
    {
        QFETCH(int, startLateMs);
        Output output;
        QVERIFY(output.start(startLateMs));
        QTest::qWait(1500);
        const std::size_t from = output.playedSoFar();
        QTest::qWait(2000);
        QVERIFY(GST_CLOCK_TIME_IS_VALID(output.firstTick.load()));
        const GstClockTime due = output.tickDue();
        gst_element_set_state(output.pipeline, GST_STATE_NULL);
        std::lock_guard lock(output.mutex);
        const std::int64_t off = heardOffTime(output.played, from, output.device->startsAt, due, Output::kTickInterval);
        const QString heard = QStringLiteral("heard %1 ms off").arg(double(off) / 1e6);
        QVERIFY2(std::llabs(off) <= 3'000'000, qPrintable(heard));
    }
};

QTEST_GUILESS_MAIN(EchoAlignmentTest)
#include "echo_alignment_test.moc"
