#include "app/core/media_room/livekit/echo_alignment.h"

#include "app/core/media_room/livekit/echo_delay_tracker.h"

#include <QByteArray>
#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>

#pragma push_macro("signals")
#undef signals
#include <gst/audio/gstaudiobasesink.h>
#include <gst/gst.h>
#pragma pop_macro("signals")

namespace zorva {

Q_DECLARE_LOGGING_CATEGORY(lcLiveKitMedia)

namespace {

// The probe's pipeline: its source's latency is what the canceller takes as the delay between the
// far end and the microphone, and its own latency is what the probe adds to a sound's running
// time. Fixed, so that the window in which the canceller looks for the echo stays in one place:
// with these, from 2 to about 30 ms after the time the probe is told.
constexpr GstClockTime kReferenceLatency = 20 * GST_MSECOND;

// The echo gate. Until the lateness is first measured the canceller looks for the echo in the
// wrong place and cancels none of it, and a fresh one needs a moment to learn the room: between two
// loudspeakers the echo meanwhile goes round both loops and grows louder than the voice that
// started it. Later, what little the canceller leaves (and the comfort noise it adds in its place)
// goes round them too, and on loudspeakers that hear each other's sound as loud as it was played it
// builds up over a call. So what the microphone hears is held down when it is no louder than the
// far end the loudspeaker may be bringing back: echo, not the near end talking. Fully while the
// canceller cannot be trusted, after that enough to keep the loops from building up.
// How long after a fresh canceller starts (of the microphone's samples at 48 kHz).
constexpr std::int64_t kSettlingSamples = 48000;
// How much of the far end's talking with no lateness found in it ends the holding down: a
// microphone that hears no loudspeaker (a headset) never finds one, and its user's voice must not
// be held down whenever both talk. Only talking in which the lateness could have been found counts:
// not while the near end talks over it (the lateness is not looked for there), nor what the far
// end's canceller and gate leave while its user is quiet. Between two loudspeakers, the side that
// talked first took the latter for the far end talking and let go before the other's first words.
constexpr std::int64_t kNoEchoAfterSamples = 2 * 48000;
// Below this (mean square of 32768, about -60 dBFS) the far end is silent.
constexpr double kFarEndSilent = 30.0 * 30.0;
// From this (about -40 dBFS) the far end talks loud enough for its echo to be found even 20 dB
// down; what its canceller and gate leave stays 10 dB and more below it.
constexpr double kFarEndTalking = 330.0 * 330.0;
// How long the gate stays open after the near end was heard louder than the far end's echo.
constexpr std::int64_t kNearHoldNs = 150'000'000;
// How loud the loudspeaker's echo is against what it played, learnt slowly from the sound that is
// only echo once the lateness is known (a loudspeaker brings the far end back no louder than it
// played it: at first taken as that loud).
constexpr double kLoudestEcho = 1.0;
constexpr double kEchoLearning = 0.02;
// A canceller lined up with a lateness measured wrong takes next to nothing off the echo until the
// lateness is measured again, seconds later: until what it leaves of sound that is only echo is this
// far below what it was given (6 dB), it is not trusted. How fast both are followed (per block).
constexpr double kCancellingRatio = 0.25;
constexpr double kCancellingFollow = 0.1;
// The gain of what is held down (-40 dB while the canceller cannot be trusted, -20 dB after), and
// how far the gain moves in one sample (5 ms from open to shut).
constexpr float kHeldDown = 0.01f;
constexpr float kResidueHeldDown = 0.1f;
constexpr float kGainStep = 1.0f / 240.0f;

}  // namespace

struct EchoAlignment::Output {
    EchoDelayTracker tracker;
    // The output's latency, as its last LATENCY event said; negative before the first.
    std::atomic<std::int64_t> latency{-1};
    GstElement* pipeline = nullptr;
    // Where the output's sound enters the probe's pipeline (owned): a pad of no element, pushed on
    // the output's streaming thread, so no thread of the probe's own wakes for every block.
    GstPad* entry = nullptr;
    // Where the sound given to the probe ends; a sound that would go back before it is left out.
    std::int64_t fedUntil = -1;  // output's streaming thread only

    ~Output()
    {
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
        if (entry) {
            gst_pad_set_active(entry, FALSE);
            gst_object_unref(entry);
        }
    }
};

struct EchoAlignment::Microphone {
    std::shared_ptr<Output> output;
    // Owned by the pipeline; `canceller` changes on the microphone's streaming thread, under `mutex`.
    GstElement* pipeline = nullptr;
    GstElement* before = nullptr;
    GstElement* after = nullptr;
    GstElement* canceller = nullptr;
    std::mutex mutex;
    bool detached = false;
    // The echo gate, all on the microphone's streaming thread: the sound heard since the canceller
    // started, how long the far end has talked with no lateness found, how loud
    // the echo is against the far end, the gain for what is only echo now, until when the near end
    // keeps the gate open, and the gain now.
    std::int64_t heardSinceFresh = 0;
    std::int64_t farEndUnheard = 0;
    double echoLoudness = kLoudestEcho;
    float heldDown = 1.0f;  // the gain of what is held down now; 1 when nothing is
    std::int64_t nearUntil = -1;
    float gain = 1.0f;
    // How loud sound that is only echo is going into the canceller and coming out of it (mean
    // squares, followed slowly), and whether the block passing now is such sound.
    double echoIn = 0;
    double echoLeft = 0;
    bool onlyEcho = false;
};

namespace {

using Output = EchoAlignment::Output;
using Microphone = EchoAlignment::Microphone;

template <typename T> gpointer holding(const std::shared_ptr<T>& value) { return new std::shared_ptr<T>(value); }

template <typename T> void release(gpointer data) { delete static_cast<std::shared_ptr<T>*>(data); }

template <typename T> T& held(gpointer data) { return **static_cast<std::shared_ptr<T>*>(data); }

// The running time of the buffer's first sample on `pad`.
std::optional<std::int64_t> runningTime(GstPad* pad, GstBuffer* buffer)
{
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer))
        return std::nullopt;
    GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (!event)
        return std::nullopt;
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    const guint64 running = segment->format == GST_FORMAT_TIME
        ? gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer))
        : GST_CLOCK_TIME_NONE;
    gst_event_unref(event);
    if (!GST_CLOCK_TIME_IS_VALID(running))
        return std::nullopt;
    return std::int64_t(running);
}

template <typename Take> void withSamples(GstBuffer* buffer, Take take)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    take(reinterpret_cast<const std::int16_t*>(map.data), map.size / sizeof(std::int16_t));
    gst_buffer_unmap(buffer, &map);
}

double meanSquare(const std::int16_t* samples, std::size_t count)
{
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return count ? sum / double(count) : 0.0;
}

GstPadProbeReturn onPlayed(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    Output& output = held<Output>(data);
    const std::int64_t latency = output.latency;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const auto time = latency >= 0 ? runningTime(pad, buffer) : std::nullopt;
    if (!time)
        return GST_PAD_PROBE_OK;
    const std::int64_t played = *time + latency;
    withSamples(buffer, [&](const std::int16_t* samples, std::size_t count) {
        output.tracker.addPlayed(played, samples, count);
    });
    // The probe takes it as played at its time plus kReferenceLatency: heard, less the lateness the
    // canceller expects.
    const std::int64_t stamp = played + output.tracker.shift() - std::int64_t(kReferenceLatency);
    const GstClockTime duration = GST_BUFFER_DURATION_IS_VALID(buffer)
        ? GST_BUFFER_DURATION(buffer)
        : gst_util_uint64_scale(gst_buffer_get_size(buffer) / sizeof(std::int16_t), GST_SECOND, 48000);
    if (!output.entry || stamp < 0 || stamp < output.fedUntil - std::int64_t(GST_MSECOND))
        return GST_PAD_PROBE_OK;
    output.fedUntil = stamp + std::int64_t(duration);
    GstBuffer* copy = gst_buffer_copy(buffer);
    GST_BUFFER_PTS(copy) = GstClockTime(stamp);
    GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(copy) = duration;
    gst_pad_push(output.entry, copy);
    return GST_PAD_PROBE_OK;
}

// The probe's entry answers as a live source of kReferenceLatency: the probe reads that latency
// upstream of it as the delay between the far end and the microphone.
gboolean onEntryQuery(GstPad* pad, GstObject* parent, GstQuery* query)
{
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_CAPS: {
        GstCaps* caps = gst_pad_get_current_caps(pad);
        GstCaps* filter = nullptr;
        gst_query_parse_caps(query, &filter);
        if (caps && filter) {
            GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
            gst_caps_unref(caps);
            caps = both;
        }
        gst_query_set_caps_result(query, caps ? caps : filter);
        if (caps)
            gst_caps_unref(caps);
        return caps || filter;
    }
    case GST_QUERY_LATENCY: gst_query_set_latency(query, TRUE, kReferenceLatency, GST_CLOCK_TIME_NONE); return TRUE;
    default: return gst_pad_query_default(pad, parent, query);
    }
}

GstPadProbeReturn onOutputLatency(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (event && GST_EVENT_TYPE(event) == GST_EVENT_LATENCY) {
        GstClockTime latency = 0;
        gst_event_parse_latency(event, &latency);
        held<Output>(data).latency = GST_CLOCK_TIME_IS_VALID(latency) ? std::int64_t(latency) : 0;
    }
    return GST_PAD_PROBE_OK;
}

// The settings of `from` (the probe's name, what it cancels, suppresses and evens out) on `to`.
void copySettings(GstElement* from, GstElement* to)
{
    guint count = 0;
    GParamSpec** specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(from), &count);
    for (guint i = 0; i < count; ++i) {
        const GParamSpec* spec = specs[i];
        if (spec->owner_type != G_OBJECT_TYPE(from) || !(spec->flags & G_PARAM_READWRITE)
            || (spec->flags & G_PARAM_CONSTRUCT_ONLY) || (spec->flags & G_PARAM_DEPRECATED))
            continue;
        GValue value = G_VALUE_INIT;
        g_value_init(&value, spec->value_type);
        g_object_get_property(G_OBJECT(from), spec->name, &value);
        g_object_set_property(G_OBJECT(to), spec->name, &value);
        g_value_unset(&value);
    }
    g_free(specs);
}

// After the canceller: holds down what the gate finds to be only echo.
GstPadProbeReturn onCancelled(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    Microphone& mic = held<Microphone>(data);
    if (mic.onlyEcho)
        withSamples(GST_PAD_PROBE_INFO_BUFFER(info), [&](const std::int16_t* samples, std::size_t count) {
            mic.echoLeft += kCancellingFollow * (meanSquare(samples, count) - mic.echoLeft);
        });
    const float target = mic.heldDown;
    if (mic.gain == target && target == 1.0f)
        return GST_PAD_PROBE_OK;
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE))
        return GST_PAD_PROBE_OK;
    auto* samples = reinterpret_cast<std::int16_t*>(map.data);
    for (gsize i = 0; i < map.size / sizeof(std::int16_t); ++i) {
        mic.gain = mic.gain < target ? std::min(target, mic.gain + kGainStep) : std::max(target, mic.gain - kGainStep);
        samples[i] = std::int16_t(std::lround(float(samples[i]) * mic.gain));
    }
    gst_buffer_unmap(buffer, &map);
    return GST_PAD_PROBE_OK;
}

void gateAfter(GstElement* canceller, const std::shared_ptr<Microphone>& microphone)
{
    GstPad* out = gst_element_get_static_pad(canceller, "src");
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, onCancelled, holding(microphone), release<Microphone>);
    gst_object_unref(out);
}

// How much of what the microphone just heard (`count` samples from `time`) to let through: all of
// it unless it is only echo.
void listenForEcho(Microphone& mic, std::int64_t time, std::size_t count, double heardMeanSquare)
{
    const EchoDelayTracker& tracker = mic.output->tracker;
    mic.heardSinceFresh += std::int64_t(count);
    const bool measured = tracker.lastLag().has_value();
    const bool cancelling = mic.echoLeft <= mic.echoIn * kCancellingRatio;
    // A lateness that no longer holds leaves the canceller looking for the echo in the wrong place,
    // however well it cancelled before.
    const bool settled = measured && !tracker.lagInDoubt() && mic.heardSinceFresh >= kSettlingSamples && cancelling;
    mic.heldDown = 1.0f;
    mic.onlyEcho = false;
    if (!measured && mic.farEndUnheard >= kNoEchoAfterSamples)
        return;
    const auto loudness = tracker.loudness(time, count);
    if (loudness.farEnd < kFarEndSilent)
        return;
    const double echo = loudness.farEnd * mic.echoLoudness;
    const bool nearTalks = loudness.heard > echo * EchoDelayTracker::kNearOverFarEnd;
    if (!measured && !nearTalks && loudness.farEnd >= kFarEndTalking)
        mic.farEndUnheard += std::int64_t(count);
    if (nearTalks) {
        mic.nearUntil = time + kNearHoldNs;
    } else if (settled) {
        const double heard = std::min(loudness.heard / loudness.farEnd, kLoudestEcho);
        mic.echoLoudness += kEchoLearning * (heard - mic.echoLoudness);
    }
    if (time >= mic.nearUntil) {
        mic.heldDown = settled ? kResidueHeldDown : kHeldDown;
        mic.onlyEcho = measured;
        if (measured)
            mic.echoIn += kCancellingFollow * (heardMeanSquare - mic.echoIn);
    }
}

// A fresh canceller with the old one's settings, between the same neighbours. The old one's last
// few milliseconds of sound go with it.
bool replaceCanceller(const std::shared_ptr<Microphone>& microphone)
{
    Microphone& mic = *microphone;
    std::lock_guard lock(mic.mutex);
    if (mic.detached)
        return false;
    GstElement* fresh = gst_element_factory_make("webrtcdsp", nullptr);
    if (!fresh)
        return false;
    GstElement* old = mic.canceller;
    copySettings(old, fresh);
    gst_element_unlink_many(mic.before, old, mic.after, nullptr);
    // The old one lets go of the echo probe here, which the fresh one takes when it starts.
    gst_element_set_state(old, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(mic.pipeline), old);
    gst_bin_add(GST_BIN(mic.pipeline), fresh);
    if (!gst_element_link_many(mic.before, fresh, mic.after, nullptr))
        qCWarning(lcLiveKitMedia) << "[CallAudio] the fresh echo canceller could not be linked";
    gateAfter(fresh, microphone);
    gst_element_sync_state_with_parent(fresh);
    mic.canceller = fresh;
    mic.heardSinceFresh = 0;
    mic.echoIn = 0;
    mic.echoLeft = 0;
    return true;
}

// Before the canceller: the sound is matched with the far end.
GstPadProbeReturn onHeard(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    const auto& microphone = *static_cast<std::shared_ptr<Microphone>*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const auto time = runningTime(pad, buffer);
    if (!time)
        return GST_PAD_PROBE_OK;
    std::optional<std::int64_t> shift;
    std::size_t count = 0;
    double heard = 0;
    withSamples(buffer, [&](const std::int16_t* samples, std::size_t n) {
        shift = microphone->output->tracker.addHeard(*time, samples, n);
        count = n;
        heard = meanSquare(samples, n);
    });
    // The fresh canceller, if any, first: this very sound goes through it.
    const bool fresh = shift && replaceCanceller(microphone);
    listenForEcho(*microphone, *time, count, heard);
    if (fresh) {
        const auto lag = microphone->output->tracker.lastLag();
        qCInfo(lcLiveKitMedia).noquote()
            << QStringLiteral("[CallAudio] the microphone hears the output %1 ms late: a fresh echo canceller "
                              "lined up with it")
                   .arg(double(lag.value_or(0)) / 1e6, 0, 'f', 1);
    }
    return GST_PAD_PROBE_OK;
}

// The output's sink plays on the call's clock, not its device's, and has to find out how far the
// device's clock lies from it: chiefly how late the sound server started playing the stream (up to
// 2 s on a null sink that sat idle), for which the sink's clock stands still. Whatever of that is not
// made up for is heard as delay for the rest of the call. The sink's own way ("skew") followed a
// running average (1/32 of each reading) that it set back to zero after each move, and moved only
// once that passed 20 ms: after a 2 s start it took some 60 moves over 3-16 s to catch up, stopped
// up to 20 ms short and could leave a move unheard for good, so a call measured 10-85 ms more mouth
// to ear than the rest of its path accounts for, a different amount each call. So the clocks are
// read over a short stretch, and the playout moves by the median of those readings once that lies
// more than a couple of milliseconds off, until it lies within that. From then on only a wander
// past half the sink's drift tolerance moves it, as the sink's own way does: a sound server
// looping a loudspeaker back wanders 2-3 ms every second or so, and a move that often kept the
// echo's lateness from being measured for seconds, while both loudspeakers' first words went round
// the loops.
//
// A move is not always heard at once. The sink goes on writing its sound where the last block ended
// while that lies within its alignment from where the clocks put it, and starts anew from where
// they put it (moving the sound by all that was left over) when it lies the other way or further
// than the move, or when it reports a break in the alignment. What the sound itself moved is what
// is told to the tracker, and a move left over is followed by a further one of a single sample the
// same way, which has the sink start anew where the clocks put it.
constexpr int kPlayoutReadings = 10;
constexpr GstClockTimeDiff kPlayoutSlack = 2 * GST_MSECOND;
constexpr GstClockTimeDiff kOneSample = GST_SECOND / 48000;

struct PlayoutSlaving {
    std::shared_ptr<Output> output;
    // How far the device's clock lay from the call's at the readings since the last move.
    std::array<GstClockTimeDiff, kPlayoutReadings> readings{};
    int count = 0;
    // Half the sink's drift tolerance, and whether the sound lay where the clocks put it since the
    // sink started.
    GstClockTimeDiff wander = 0;
    bool settled = false;
    // Where the sound goes on against where the clocks put it, as far as moves not yet heard make it.
    GstClockTimeDiff leftOver = 0;
};

void soundMoved(PlayoutSlaving& slaving, GstClockTimeDiff by)
{
    if (by == 0)
        return;
    slaving.output->tracker.playoutMoved(by);
    qCDebug(lcLiveKitMedia).noquote() << QStringLiteral("[CallAudio] the output moved its sound %1 ms; the echo "
                                                        "canceller's far end moved with it")
                                             .arg(double(by) / 1e6, 0, 'f', 1);
}

// Asks the sink to move its playout by `move` (positive: each sound later) and keeps count of what
// of it is heard.
void movePlayout(PlayoutSlaving& slaving, GstClockTimeDiff move, GstClockTimeDiff* requestedSkew)
{
    *requestedSkew = move;
    const bool goesOn = move > 0 ? slaving.leftOver >= 0 && slaving.leftOver <= move
                                 : slaving.leftOver <= 0 && -slaving.leftOver <= -move;
    if (goesOn) {
        slaving.leftOver -= move;
    } else {
        soundMoved(slaving, move - slaving.leftOver);
        slaving.leftOver = 0;
    }
}

void slavePlayout(GstAudioBaseSink*, GstClockTime etime, GstClockTime itime, GstClockTimeDiff* requestedSkew,
                  GstAudioBaseSinkDiscontReason reason, gpointer data)
{
    auto& slaving = *static_cast<PlayoutSlaving*>(data);
    if (!requestedSkew || !GST_CLOCK_TIME_IS_VALID(etime) || !GST_CLOCK_TIME_IS_VALID(itime)) {
        // A break in the alignment puts the sound where the clocks say; any other break starts the
        // sink anew.
        if (reason == GST_AUDIO_BASE_SINK_DISCONT_REASON_ALIGNMENT)
            soundMoved(slaving, -slaving.leftOver);
        else
            slaving.settled = false;
        slaving.leftOver = 0;
        slaving.count = 0;
        return;
    }
    const GstClockTimeDiff skew = GST_CLOCK_DIFF(etime, itime);
    if (slaving.leftOver != 0) {
        movePlayout(slaving, slaving.leftOver > 0 ? -kOneSample : kOneSample, requestedSkew);
        slaving.count = 0;
        return;
    }
    slaving.readings[std::size_t(slaving.count++)] = skew;
    if (slaving.count < kPlayoutReadings)
        return;
    slaving.count = 0;
    std::nth_element(slaving.readings.begin(), slaving.readings.begin() + kPlayoutReadings / 2, slaving.readings.end());
    const GstClockTimeDiff apart = slaving.readings[kPlayoutReadings / 2];
    if (std::llabs(apart) <= (slaving.settled ? slaving.wander : kPlayoutSlack)) {
        slaving.settled = true;
        return;
    }
    // A positive move plays each sound later. What a wander leaves is made up for as at the start:
    // the sound server may only now be starting to play.
    slaving.settled = false;
    movePlayout(slaving, apart, requestedSkew);
}

GstElement* neighbour(GstElement* element, const char* padName)
{
    GstPad* pad = gst_element_get_static_pad(element, padName);
    GstPad* peer = pad ? gst_pad_get_peer(pad) : nullptr;
    GstElement* other = peer ? gst_pad_get_parent_element(peer) : nullptr;
    if (peer)
        gst_object_unref(peer);
    if (pad)
        gst_object_unref(pad);
    if (other)
        gst_object_unref(other);  // the pipeline holds it
    return other;
}

}  // namespace

EchoAlignment::EchoAlignment() : output_(std::make_shared<Output>()) {}

EchoAlignment::~EchoAlignment() { stop(); }

bool EchoAlignment::start(const QByteArray& probeName, GstClock* clock, std::uint64_t baseTime)
{
    if (output_->pipeline)
        return true;
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* probe = gst_element_factory_make("webrtcechoprobe", probeName.constData());
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (!pipeline || !probe || !sink) {
        for (GstElement* element : {probe, sink, pipeline})
            if (element)
                gst_object_unref(element);
        return false;
    }
    // The probe keeps what passes; nothing needs it played.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), probe, sink, nullptr);
    gst_element_link(probe, sink);
    GstPad* entry = gst_pad_new("played", GST_PAD_SRC);
    gst_pad_set_query_function(entry, onEntryQuery);
    GstPad* probeIn = gst_element_get_static_pad(probe, "sink");
    gst_pad_link_full(entry, probeIn, GST_PAD_LINK_CHECK_NOTHING);
    gst_object_unref(probeIn);
    // The stream's opening events wait on the pad and go with its first block.
    gst_pad_set_active(entry, TRUE);
    gst_pad_push_event(entry, gst_event_new_stream_start("zorva-played"));
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                                        "interleaved", "rate", G_TYPE_INT, 48000, "channels", G_TYPE_INT, 1, nullptr);
    gst_pad_push_event(entry, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst_pad_push_event(entry, gst_event_new_segment(&segment));
    gst_pipeline_set_latency(GST_PIPELINE(pipeline), kReferenceLatency);
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    gst_element_set_start_time(pipeline, GST_CLOCK_TIME_NONE);
    gst_element_set_base_time(pipeline, baseTime);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        gst_pad_set_active(entry, FALSE);
        gst_object_unref(entry);
        return false;
    }
    output_->pipeline = pipeline;
    output_->entry = entry;
    return true;
}

void EchoAlignment::stop()
{
    detachMicrophone();
    if (output_->pipeline)
        gst_element_set_state(output_->pipeline, GST_STATE_NULL);
}

void EchoAlignment::watchOutput(GstElement* played)
{
    GstPad* out = gst_element_get_static_pad(played, "src");
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, onPlayed, holding(output_), release<Output>);
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, onOutputLatency, holding(output_), release<Output>);
    gst_object_unref(out);
}

void EchoAlignment::followPlayout(GstElement* audioSink)
{
    if (!GST_IS_AUDIO_BASE_SINK(audioSink))
        return;
    auto* slaving = new PlayoutSlaving;
    slaving->output = output_;
    gint64 toleranceUs = 0;
    g_object_get(audioSink, "drift-tolerance", &toleranceUs, nullptr);
    slaving->wander = GstClockTimeDiff(toleranceUs) * GST_USECOND / 2;
    gst_audio_base_sink_set_custom_slaving_callback(GST_AUDIO_BASE_SINK(audioSink), slavePlayout, slaving,
                                                    [](gpointer data) { delete static_cast<PlayoutSlaving*>(data); });
    gst_util_set_object_arg(G_OBJECT(audioSink), "slave-method", "custom");
}

void EchoAlignment::attachMicrophone(GstElement* pipeline, GstElement* canceller)
{
    detachMicrophone();
    auto microphone = std::make_shared<Microphone>();
    microphone->output = output_;
    microphone->pipeline = pipeline;
    microphone->canceller = canceller;
    microphone->before = neighbour(canceller, "sink");
    microphone->after = neighbour(canceller, "src");
    if (!microphone->before || !microphone->after)
        return;
    GstPad* in = gst_element_get_static_pad(microphone->before, "src");
    gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, onHeard, holding(microphone), release<Microphone>);
    gst_object_unref(in);
    gateAfter(canceller, microphone);
    microphone_ = std::move(microphone);
}

void EchoAlignment::detachMicrophone()
{
    const auto microphone = std::move(microphone_);
    if (!microphone)
        return;
    // Waits for a replacement under way on the microphone's thread.
    std::lock_guard lock(microphone->mutex);
    microphone->detached = true;
}

std::optional<std::int64_t> EchoAlignment::measuredLag() const { return output_->tracker.lastLag(); }

std::int64_t EchoAlignment::shiftInUse() const { return output_->tracker.shift(); }

}  // namespace zorva
