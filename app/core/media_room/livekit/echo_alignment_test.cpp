#include "app/core/media_room/livekit/echo_alignment.h"

#include <QTest>

#include <cmath>
#include <mutex>
#include <vector>

#pragma push_macro("signals")
#undef signals
#include <gst/audio/gstaudiosink.h>
#include <gst/gst.h>
#pragma pop_macro("signals")

namespace output_timeline {

constexpr int kDeviceRate = 48000;

// A sound device for the output's sink to play into: it takes each block in real time and, from
// `wanderAfter` samples on, reports `wander` samples more (or fewer) still to play than it has, as a
// sound server's clock does now and then with nothing played any differently. What it was given is
// kept to be looked at.
struct Device {
    GstAudioSink parent;
    std::mutex* mutex;
    std::vector<std::int16_t>* played;
    gint64 due;
    int wander;
    std::int64_t wanderAfter;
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
    asDevice(sink)->due = g_get_monotonic_time();
    return TRUE;
}

gint deviceWrite(GstAudioSink* sink, gpointer data, guint length)
{
    Device* device = asDevice(sink);
    {
        std::lock_guard lock(*device->mutex);
        const auto* samples = static_cast<const std::int16_t*>(data);
        device->played->insert(device->played->end(), samples, samples + length / sizeof(std::int16_t));
    }
    device->due += gint64(length / sizeof(std::int16_t)) * G_USEC_PER_SEC / kDeviceRate;
    const gint64 wait = device->due - g_get_monotonic_time();
    if (wait > 0)
        g_usleep(gulong(wait));
    return gint(length);
}

guint deviceDelay(GstAudioSink* sink)
{
    Device* device = asDevice(sink);
    std::lock_guard lock(*device->mutex);
    const bool wandered = std::int64_t(device->played->size()) >= device->wanderAfter;
    return guint(kDeviceRate / 10 + (wandered ? device->wander : 0));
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

// How much later (in ns) the device played the ticks after `from` than the source made them: each
// tick is `interval` samples after the one before it unless the sink moved its playout between them.
std::int64_t playoutMovedIn(const std::vector<std::int16_t>& samples, std::size_t from, std::int64_t interval)
{
    constexpr std::size_t kQuietBefore = kDeviceRate / 20;
    std::int64_t moved = 0;
    std::int64_t last = -1;
    std::size_t quiet = 0;
    for (std::size_t i = from; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < 1000) {
            ++quiet;
            continue;
        }
        if (quiet >= kQuietBefore) {
            const auto at = std::int64_t(i);
            if (last >= 0) {
                const std::int64_t gap = at - last;
                const std::int64_t ticks = (gap + interval / 2) / interval;
                moved += gap - ticks * interval;
            }
            last = at;
        }
        quiet = 0;
    }
    return moved * 1'000'000'000 / kDeviceRate;
}

}  // namespace output_timeline

using output_timeline::Device;
using output_timeline::device_get_type;
using output_timeline::kDeviceRate;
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
        std::mutex mutex;
        std::vector<std::int16_t> played;
        GstElement* pipeline = gst_pipeline_new(nullptr);
        GstElement* source = gst_element_factory_make("audiotestsrc", nullptr);
        GstElement* format = gst_element_factory_make("capsfilter", nullptr);
        auto* sink = static_cast<GstElement*>(g_object_new(device_get_type(), nullptr));
        QVERIFY(pipeline && source && format && sink);
        Device* device = reinterpret_cast<Device*>(sink);
        device->mutex = &mutex;
        device->played = &played;
        device->wander = wanderMs * kDeviceRate / 1000;
        device->wanderAfter = 2 * kDeviceRate;
        // A 2 ms tick every 250 ms, each where the source's running time puts it.
        constexpr std::int64_t kTickInterval = kDeviceRate / 4;
        g_object_set(source, "is-live", TRUE, "samplesperbuffer", 480, "volume", 0.5, "freq", 1000.0,
                     "sine-periods-per-tick", 2u, "tick-interval", guint64(250 * GST_MSECOND), nullptr);
        gst_util_set_object_arg(G_OBJECT(source), "wave", "ticks");
        GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1");
        g_object_set(format, "caps", caps, nullptr);
        gst_caps_unref(caps);
        // As the call's output: blocks of 10 ms, the sink's clock not the pipeline's.
        g_object_set(sink, "buffer-time", gint64(200'000), "latency-time", gint64(10'000), nullptr);
        zorva::EchoAlignment alignment;
        alignment.followPlayout(sink);
        gst_bin_add_many(GST_BIN(pipeline), source, format, sink, nullptr);
        QVERIFY(gst_element_link_many(source, format, sink, nullptr));
        GstClock* clock = gst_system_clock_obtain();
        gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
        gst_object_unref(clock);
        QVERIFY(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);
        // The sink's first second (and a half) is its own to settle in.
        QTest::qWait(1500);
        const std::int64_t shiftBefore = alignment.shiftInUse();
        std::size_t from = 0;
        {
            std::lock_guard lock(mutex);
            from = played.size();
        }
        QTest::qWait(4500);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        std::lock_guard lock(mutex);
        QVERIFY2(played.size() > std::size_t(4 * kDeviceRate), qPrintable(QString::number(played.size())));
        const std::int64_t soundMoved = playoutMovedIn(played, from, kTickInterval);
        const std::int64_t farEndMoved = alignment.shiftInUse() - shiftBefore;
        const QString moves = QStringLiteral("the sound moved %1 ms, the far end %2 ms")
                                  .arg(double(soundMoved) / 1e6)
                                  .arg(double(farEndMoved) / 1e6);
        // The sink still follows its device as it does by itself (part of a move may be left for
        // later, as the sink's own way does).
        QVERIFY2(std::llabs(soundMoved) >= 15'000'000, qPrintable(moves));
        QVERIFY2(std::llabs(farEndMoved - soundMoved) <= 3'000'000, qPrintable(moves));
    }
};

QTEST_GUILESS_MAIN(EchoAlignmentTest)
#include "echo_alignment_test.moc"
