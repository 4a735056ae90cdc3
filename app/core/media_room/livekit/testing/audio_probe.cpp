/*
 * Captures sound through GStreamer pipelines written as text, measures it, and plays a synthetic
 * voice. Recording and decoding end in the same appsink, from which buffers are pulled and turned
 * into doubles; the measuring functions work on those vectors alone. The voice is switched on and
 * off by a Qt timer, so it needs a running event loop. `record` processes events between pulls,
 * which keeps a voice on the same thread alternating while it is being recorded.
 */
#include "app/core/media_room/livekit/testing/audio_probe.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <cmath>

namespace zorva::testing {

namespace {

// A pipeline that ends in an appsink named "sink" giving S16LE mono at the probe's rate.
struct Probe {
    // The comma operator initialises GStreamer before the description is parsed.
    explicit Probe(const QString& description)
        : pipeline((gst_init(nullptr, nullptr), gst_parse_launch(description.toUtf8().constData(), nullptr))),
          sink(pipeline ? gst_bin_get_by_name(GST_BIN(pipeline), "sink") : nullptr)
    {
        if (pipeline)
            gst_element_set_state(pipeline, GST_STATE_PLAYING);
    }
    ~Probe()
    {
        if (!pipeline)
            return;
        // An element must be back in the NULL state before its last reference goes.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        if (sink)
            gst_object_unref(sink);
        gst_object_unref(pipeline);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // Adds the next buffer's samples; false when none came within `timeout`.
    bool pull(std::vector<double>& samples, GstClockTime timeout) const
    {
        // At the end of the stream this returns null at once, without waiting for the timeout.
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), timeout);
        if (!sample)
            return false;
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto* values = reinterpret_cast<const gint16*>(map.data);
            // Two bytes make a sample; 16384 becomes 0.5 and -32768 becomes -1.
            for (gsize i = 0; i < map.size / 2; ++i)
                samples.push_back(values[i] / 32768.0);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return true;
    }

    // Declared before `sink` because members are initialised in this order and the sink is looked
    // up in the pipeline.
    GstElement* pipeline;
    GstElement* sink;
};

// With sync=false buffers are handed over as they arrive, not at their clock time, so a file
// decodes faster than it would play.
const QString kProbeCaps =
    QStringLiteral("audio/x-raw,format=S16LE,rate=%1,channels=1 ! appsink name=sink sync=false").arg(kProbeRate);

}  // namespace

std::vector<double> record(const QString& device, int ms)
{
    const Probe probe(QStringLiteral("pulsesrc device=%1 ! audioconvert ! audioresample ! ").arg(device) + kProbeCaps);
    if (!probe.sink)
        return {};
    std::vector<double> samples;
    const std::size_t skip = kProbeRate / 10;
    // For 500 ms this is 1600 skipped samples plus 8000, so 9600. The last buffer is added whole,
    // so the result may run slightly over.
    const std::size_t wanted = skip + std::size_t(kProbeRate) * std::size_t(ms) / 1000;
    QElapsedTimer timer;
    timer.start();
    // A source that delivers too little ends the loop 10 s after the asked time, with whatever
    // came.
    while (samples.size() < wanted && timer.elapsed() < ms + 10000) {
        // The wait is short so that events get their turn even while no sound arrives.
        probe.pull(samples, 10 * GST_MSECOND);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (samples.size() > skip)
        samples.erase(samples.begin(), samples.begin() + qsizetype(skip));
    return samples;
}

std::vector<double> decodeFile(const QString& path)
{
    const Probe probe(QStringLiteral("filesrc location=\"%1\" ! decodebin ! audioconvert ! audioresample ! ").arg(path)
                      + kProbeCaps);
    if (!probe.sink)
        return {};
    std::vector<double> samples;
    // Ends with the stream, or when 10 s pass without a buffer.
    while (probe.pull(samples, 10 * GST_SECOND)) {
    }
    return samples;
}

double rms(const std::vector<double>& samples)
{
    double sum = 0;
    for (double v : samples)
        sum += v * v;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

namespace {

// Goertzel: the power of one frequency in the samples.
double powerAt(const std::vector<double>& samples, int frequency)
{
    const double coefficient = 2 * std::cos(2 * M_PI * frequency / kProbeRate);
    double s1 = 0, s2 = 0;
    for (double v : samples) {
        const double s0 = v + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The squared magnitude at this frequency, whatever the phase. It grows with the square of the
    // sample count, so only vectors of equal length compare directly.
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

}  // namespace

int peakFrequency(const std::vector<double>& samples)
{
    int best = 0;
    double bestPower = 0;
    // Each of the 381 steps runs over all the samples. Silence or an empty vector never beats zero
    // and gives 0; on a tie the lower frequency stays.
    for (int frequency = 100; frequency <= 2000; frequency += 5) {
        const double power = powerAt(samples, frequency);
        if (power > bestPower) {
            bestPower = power;
            best = frequency;
        }
    }
    return best;
}

double toneLevel(const std::vector<double>& samples, int frequency)
{
    const double power = powerAt(samples, frequency);
    // A sine of amplitude A over N samples has a power near (A * N / 2) squared, hence the factor
    // 2 / N: 0.5 over 16000 samples gives a root of 4000 and reads 0.5. The max keeps a rounding
    // error below zero out of the root.
    return samples.empty() ? 0 : 2 * std::sqrt(std::max(power, 0.0)) / double(samples.size());
}

Voice::Voice(const QString& sink)
{
    gst_init(nullptr, nullptr);
    const QString description = QStringLiteral("audiotestsrc is-live=true wave=pink-noise volume=0.25 ! "
                                               "volume name=syllables ! audioconvert ! audioresample ! "
                                               "pulsesink device=%1")
                                    .arg(sink);
    pipeline_ = gst_parse_launch(description.toUtf8().constData(), nullptr);
    if (!pipeline_)
        return;
    syllables_ = gst_bin_get_by_name(GST_BIN(pipeline_), "syllables");
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    // Single shot, because each phase starts the next with its own length.
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
        talking_ = !talking_;
        g_object_set(syllables_, "volume", talking_ ? 1.0 : 0.0, nullptr);
        timer_.start(talking_ ? 300 : 200);
    });
    // Sound starts with the pipeline and `talking_` starts true, so this times the first syllable;
    // the first timeout mutes it for 200 ms.
    timer_.start(300);
}

Voice::~Voice()
{
    if (!pipeline_)
        return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(syllables_);
    gst_object_unref(pipeline_);
}

}  // namespace zorva::testing
