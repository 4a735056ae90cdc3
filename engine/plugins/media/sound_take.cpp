#include "engine/plugins/media/sound_take.h"

#include <QFile>
#include <QPointer>

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>

namespace zorva::engine {

namespace {

// The source is asked for a block every hundredth of a second.
constexpr gint64 kBlockUs = 10'000;
// The ring holds more than the largest block a source hands over at once (two seconds), so that a
// source that keeps to its own block size loses nothing either.
constexpr gint64 kRingUs = 4'000'000;
// How long after the release the take waits for the source to deliver the held time before it
// closes the file anyway (a source that fell silent), and how long the closing itself may take.
constexpr int kPatienceMs = 3000;
constexpr int kClosingMs = 5000;

GstElement* firstAvailable(std::initializer_list<const char*> factories)
{
    for (const char* factory : factories)
        if (GstElement* element = gst_element_factory_make(factory, nullptr))
            return element;
    return nullptr;
}

// The encoders and muxers of each kind of file, by preference.
constexpr std::initializer_list<const char*> kOpusEncoders = {"opusenc"};
constexpr std::initializer_list<const char*> kOpusMuxers = {"oggmux"};
constexpr std::initializer_list<const char*> kWaveEncoders = {"wavenc"};
constexpr std::initializer_list<const char*> kAacEncoders = {"avenc_aac", "voaacenc", "fdkaacenc"};
constexpr std::initializer_list<const char*> kAacMuxers = {"mp4mux"};
// The parts every take of the sound server's source has.
constexpr std::initializer_list<const char*> kCommonParts = {"pulsesrc", "audioconvert", "audioresample", "capsfilter",
                                                             "filesink"};

bool isOpus(const QString& suffix) { return suffix == QLatin1String("ogg") || suffix == QLatin1String("opus"); }
bool isWave(const QString& suffix) { return suffix == QLatin1String("wav"); }

// Loads the plug-in of the first of `factories` whose plug-in loads.
void loadFirstAvailable(std::initializer_list<const char*> factories)
{
    for (const char* name : factories) {
        GstElementFactory* factory = gst_element_factory_find(name);
        if (!factory)
            continue;
        GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory));
        gst_object_unref(factory);
        if (loaded) {
            gst_object_unref(loaded);
            return;
        }
    }
}

}  // namespace

struct SoundTake::Pipeline {
    GstElement* pipeline = nullptr;
    GstElement* source = nullptr;
    GstElement* sink = nullptr;
    GstClock* clock = nullptr;
    SoundTake* owner = nullptr;
    // Running time of the release; none while the button is held.
    std::atomic<GstClockTime> releaseAt{GST_CLOCK_TIME_NONE};
    // Of the streaming thread: the source's format, and the samples the file holds.
    int rate = 0;
    int frameBytes = 0;
    guint64 written = 0;
    std::atomic<bool> heardAny{false};
    std::atomic<bool> sourceEnded{false};
    // Of the UI thread.
    bool eosSent = false;

    ~Pipeline()
    {
        if (pipeline) {
            // Joins the streaming threads: no probe or bus handler runs after this.
            gst_element_set_state(pipeline, GST_STATE_NULL);
            GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
            gst_object_unref(bus);
            gst_object_unref(pipeline);
        }
        if (clock)
            gst_object_unref(clock);
    }

    // On the source's streaming thread. The file is the source's sound sample after sample, from
    // the first it delivers, stamped by its count: a source that hands over blocks late or in
    // bursts stamps them by their arrival, which would leave gaps and overlaps in the file. It
    // ends after as many samples as the time from the start of the pipeline to the release.
    static GstPadProbeReturn onBlock(GstPad* pad, GstPadProbeInfo* info, gpointer data)
    {
        auto* self = static_cast<Pipeline*>(data);
        if (self->sourceEnded.load())
            return GST_PAD_PROBE_DROP;
        if (self->rate <= 0) {
            GstCaps* caps = gst_pad_get_current_caps(pad);
            GstAudioInfo audio;
            if (!caps || !gst_audio_info_from_caps(&audio, caps) || GST_AUDIO_INFO_RATE(&audio) <= 0
                || GST_AUDIO_INFO_BPF(&audio) <= 0) {
                if (caps)
                    gst_caps_unref(caps);
                return GST_PAD_PROBE_OK;
            }
            gst_caps_unref(caps);
            self->rate = GST_AUDIO_INFO_RATE(&audio);
            self->frameBytes = GST_AUDIO_INFO_BPF(&audio);
        }
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        const guint64 frames = gst_buffer_get_size(buffer) / guint64(self->frameBytes);
        const GstClockTime release = self->releaseAt.load();
        const guint64 wanted = GST_CLOCK_TIME_IS_VALID(release)
            ? gst_util_uint64_scale(release, guint64(self->rate), GST_SECOND)
            : G_MAXUINT64;
        if (self->written >= wanted || frames == 0) {
            if (self->written >= wanted)
                self->endFromStream();
            return GST_PAD_PROBE_DROP;
        }
        const guint64 kept = std::min(frames, wanted - self->written);
        buffer = gst_buffer_make_writable(buffer);
        if (kept < frames)
            gst_buffer_resize(buffer, 0, gssize(kept * guint64(self->frameBytes)));
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(self->written, GST_SECOND, guint64(self->rate));
        GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(kept, GST_SECOND, guint64(self->rate));
        GST_BUFFER_OFFSET(buffer) = self->written;
        GST_BUFFER_OFFSET_END(buffer) = self->written + kept;
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        self->written += kept;
        self->heardAny = true;
        if (self->written >= wanted)
            self->endFromStream();
        return GST_PAD_PROBE_OK;
    }

    // On the streaming thread: the source is ended from the UI thread, once.
    void endFromStream()
    {
        if (sourceEnded.exchange(true))
            return;
        QMetaObject::invokeMethod(
            owner, [owner = owner] { owner->endSource(); }, Qt::QueuedConnection);
    }

    static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data)
    {
        auto* self = static_cast<Pipeline*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            QMetaObject::invokeMethod(
                self->owner, [owner = self->owner] { owner->finish(true, {}); }, Qt::QueuedConnection);
            break;
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            const QString text = QString::fromUtf8(error ? error->message : "the recording failed");
            g_clear_error(&error);
            QMetaObject::invokeMethod(
                self->owner, [owner = self->owner, text] { owner->finish(false, text); }, Qt::QueuedConnection);
            break;
        }
        default: break;
        }
        gst_message_unref(message);
        return GST_BUS_DROP;
    }
};

SoundTake::SoundTake(const QString& suffix, const RecordingFormat& format, QObject* parent, int fedRate)
    : VoiceTake(parent), suffix_(suffix), format_(format), fedRate_(fedRate)
{
    patience_.setSingleShot(true);
    connect(&patience_, &QTimer::timeout, this, [this] {
        if (!pipeline_)
            return;
        if (!pipeline_->eosSent) {
            // A silent source: the file ends with what came.
            pipeline_->sourceEnded = true;
            endSource();
        } else {
            finish(false, QStringLiteral("the recording did not end"));
        }
    });

    GError* initError = nullptr;
    if (!gst_init_check(nullptr, nullptr, &initError)) {
        refusal_ = QString::fromUtf8(initError ? initError->message : "GStreamer cannot start");
        g_clear_error(&initError);
        return;
    }

    const bool opus = isOpus(suffix);
    const bool wave = isWave(suffix);
    GstElement* encoder = nullptr;
    GstElement* muxer = nullptr;
    if (opus) {
        encoder = firstAvailable(kOpusEncoders);
        muxer = firstAvailable(kOpusMuxers);
    } else if (wave) {
        encoder = firstAvailable(kWaveEncoders);
    } else {
        encoder = firstAvailable(kAacEncoders);
        muxer = firstAvailable(kAacMuxers);
    }
    GstElement* source = gst_element_factory_make(fedRate_ > 0 ? "appsrc" : "pulsesrc", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* shape = gst_element_factory_make("capsfilter", nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    if (!source || !convert || !resample || !shape || !encoder || (!wave && !muxer) || !sink) {
        for (GstElement* element : {source, convert, resample, shape, encoder, muxer, sink})
            if (element)
                gst_object_unref(element);
        refusal_ = QStringLiteral("GStreamer lacks the microphone source or the encoder for .%1").arg(suffix_);
        return;
    }

    if (fedRate_ > 0) {
        // Stamped by the probe as the source's blocks are; the queue holds what a busy moment of the
        // streaming thread leaves behind.
        GstCaps* fed =
            gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING, "interleaved",
                                "rate", G_TYPE_INT, fedRate_, "channels", G_TYPE_INT, 1, nullptr);
        g_object_set(source, "caps", fed, "format", GST_FORMAT_TIME, "is-live", TRUE, "max-bytes",
                     guint64(fedRate_) * 2 * (kRingUs / 1'000'000), nullptr);
        gst_caps_unref(fed);
    } else {
        // No device named: the sound server's default at this moment.
        g_object_set(source, "buffer-time", kRingUs, "latency-time", kBlockUs, nullptr);
    }
    GstCaps* caps = gst_caps_new_empty_simple("audio/x-raw");
    // Opus takes only its own rates; the resampler picks one of them.
    if (format.sampleRate > 0 && !opus)
        gst_caps_set_simple(caps, "rate", G_TYPE_INT, format.sampleRate, nullptr);
    if (format.channelCount > 0)
        gst_caps_set_simple(caps, "channels", G_TYPE_INT, format.channelCount, nullptr);
    g_object_set(shape, "caps", caps, nullptr);
    gst_caps_unref(caps);
    if (format.bitRate > 0 && !wave)
        g_object_set(encoder, "bitrate", gint(format.bitRate), nullptr);
    pipeline_ = std::make_unique<Pipeline>();
    pipeline_->owner = this;
    pipeline_->source = source;
    pipeline_->sink = sink;
    pipeline_->pipeline = gst_pipeline_new(nullptr);
    // The release is measured on the clock the blocks are stamped with.
    pipeline_->clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline_->pipeline), pipeline_->clock);
    gst_bin_add_many(GST_BIN(pipeline_->pipeline), source, convert, resample, shape, encoder, sink, nullptr);
    bool linked = gst_element_link_many(source, convert, resample, shape, encoder, nullptr);
    if (muxer) {
        gst_bin_add(GST_BIN(pipeline_->pipeline), muxer);
        linked = linked && gst_element_link_many(encoder, muxer, sink, nullptr);
    } else {
        linked = linked && gst_element_link(encoder, sink);
    }
    if (!linked) {
        refusal_ = QStringLiteral("the recording pipeline cannot be linked");
        pipeline_.reset();
        return;
    }
    GstPad* out = gst_element_get_static_pad(source, "src");
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, &Pipeline::onBlock, pipeline_.get(), nullptr);
    gst_object_unref(out);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_->pipeline));
    gst_bus_set_sync_handler(bus, &Pipeline::onMessage, pipeline_.get(), nullptr);
    gst_object_unref(bus);

    // Connected to the sound server already, so that a press starts capturing at once; a source
    // is chosen only when the capture starts.
    if (gst_element_set_state(source, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        refusal_ = QStringLiteral("the sound server cannot be reached");
        pipeline_.reset();
    }
}

bool SoundTake::fits(const QString& suffix, const RecordingFormat& format) const
{
    return !started_ && refusal_.isEmpty() && suffix == suffix_ && format.sampleRate == format_.sampleRate
        && format.channelCount == format_.channelCount && format.bitRate == format_.bitRate;
}

bool SoundTake::begin(const QString& path, Report written, Report failed)
{
    if (started_ || !pipeline_)
        return false;
    started_ = true;
    path_ = path;
    written_ = std::move(written);
    failed_ = std::move(failed);
    const QByteArray location = QFile::encodeName(path);
    g_object_set(pipeline_->sink, "location", location.constData(), nullptr);
    if (gst_element_set_state(pipeline_->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        refusal_ = QStringLiteral("the microphone cannot be opened");
        pipeline_.reset();
        QFile::remove(path_);
        return false;
    }
    return true;
}

SoundTake::~SoundTake() = default;

void SoundTake::release()
{
    if (!started_ || released_ || done_ || !pipeline_)
        return;
    released_ = true;
    const GstClockTime now = gst_clock_get_time(pipeline_->clock);
    const GstClockTime base = gst_element_get_base_time(pipeline_->pipeline);
    pipeline_->releaseAt = now > base ? now - base : 0;
    patience_.start(kPatienceMs);
}

void SoundTake::endSource()
{
    if (!pipeline_ || pipeline_->eosSent)
        return;
    pipeline_->eosSent = true;
    if (fedRate_ > 0) {
        // After what was handed over so far.
        GstFlowReturn ignored = GST_FLOW_OK;
        g_signal_emit_by_name(pipeline_->source, "end-of-stream", &ignored);
    } else {
        gst_element_send_event(pipeline_->source, gst_event_new_eos());
    }
    patience_.start(kClosingMs);
}

void SoundTake::feed(const QByteArray& pcm)
{
    if (fedRate_ <= 0 || !started_ || done_ || !pipeline_ || pipeline_->eosSent || pcm.size() < 2)
        return;
    GstBuffer* buffer = gst_buffer_new_memdup(pcm.constData(), gsize(pcm.size() & ~qsizetype(1)));
    GstFlowReturn ignored = GST_FLOW_OK;
    g_signal_emit_by_name(pipeline_->source, "push-buffer", buffer, &ignored);
    gst_buffer_unref(buffer);
}

void SoundTake::cancel()
{
    if (done_)
        return;
    done_ = true;
    released_ = true;
    patience_.stop();
    pipeline_.reset();
    // A take readied for a press that never came has no file.
    if (!path_.isEmpty())
        QFile::remove(path_);
    deleteLater();
}

void SoundTake::finish(bool ok, const QString& message)
{
    if (done_)
        return;
    if (!started_) {
        // A take readied for the next press whose pipeline failed before it (no sound server to
        // connect to): nobody waits for its report, and it no longer fits a press, which then
        // builds a take of its own and says why it cannot record.
        refusal_ = ok ? QStringLiteral("the recording ended before it began") : message;
        pipeline_.reset();
        return;
    }
    done_ = true;
    released_ = true;
    patience_.stop();
    const bool heard = pipeline_ && pipeline_->heardAny.load();
    pipeline_.reset();
    if (ok && heard) {
        written_(path_);
    } else {
        QFile::remove(path_);
        failed_(ok ? QStringLiteral("the microphone gave no sound") : message);
    }
    deleteLater();
}

}  // namespace zorva::engine

namespace zorva::engine {

void loadTakePlugins(const QString& suffix)
{
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return;
    if (isOpus(suffix)) {
        loadFirstAvailable(kOpusEncoders);
        loadFirstAvailable(kOpusMuxers);
    } else if (isWave(suffix)) {
        loadFirstAvailable(kWaveEncoders);
    } else {
        loadFirstAvailable(kAacEncoders);
        loadFirstAvailable(kAacMuxers);
    }
    for (const char* part : kCommonParts)
        loadFirstAvailable({part});
}

}  // namespace zorva::engine

extern "C" Q_DECL_EXPORT void zorva_voice_take_load(const QString& suffix) { zorva::engine::loadTakePlugins(suffix); }

extern "C" Q_DECL_EXPORT zorva::engine::VoiceTake*
zorva_voice_take(const QString& suffix, const zorva::engine::RecordingFormat& format, QObject* parent, int fedRate)
{
    return new zorva::engine::SoundTake(suffix, format, parent, fedRate);
}
