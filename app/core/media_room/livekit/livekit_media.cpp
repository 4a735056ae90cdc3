#include "app/core/media_room/livekit/livekit_media.h"

#include "app/core/media_room/livekit/echo_alignment.h"
#include "app/core/media_room/livekit/frame_cryptor_probe.h"
#include "app/core/media_room/livekit/ice_transport_pads.h"
#include "app/core/media_room/livekit/receive_window.h"
#include "app/core/media_room/livekit/rtp_source_gate.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <vector>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>
#pragma pop_macro("signals")

namespace zorva {

Q_LOGGING_CATEGORY(lcLiveKitMedia, "zorva.livekit.media")

namespace {

constexpr int kOpusPayloadType = 111;
// Redundant audio (RFC 2198): each packet carries the frame before it too, so one lost packet
// loses no sound.
constexpr int kRedPayloadType = 63;
constexpr int kSampleRate = 48000;
// The loss the encoder protects against before the far side reports any, and the least it keeps
// protecting against afterwards, in percent.
constexpr int kInitialLossPercent = 5;
constexpr int kLeastLossPercent = 1;
constexpr const char* kEncoderName = "microphone-encoder";
// The microphone's read block, and the most it keeps while it is handed more than it reads. A block
// is one Opus frame (20 ms): the frame leaves as soon as its block is read, as it would after two
// blocks of 10 ms, with half the wake-ups of the capture and of the sound server's connection.
constexpr std::int64_t kCaptureBlockUs = 20'000;
constexpr std::int64_t kCaptureBufferUs = 3'000'000;
// The room's output: the mix's blocks, and what the sound server is handed ahead of playing. The
// sink counts its buffer in whole 10 ms blocks, so 30 ms adds nothing to its latency over 20,
// while the server's null sink then plays in 5 ms steps rather than 0.5 ms ones (at 20 ms a side
// of a call took about a point of a core more).
constexpr int kMixBlockMs = 20;
constexpr std::int64_t kOutputBufferUs = 30'000;
constexpr std::int64_t kOutputBlockUs = 10'000;
constexpr int kOutputDeadlineMs = 10;
constexpr const char* kAudioLevelUri = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
// Packets a data channel keeps while it is not open yet; the newest win.
constexpr int kDataQueueLimit = 256;

std::atomic<int> gProbeCounter{0};

void ensureGstreamer()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

GstElement* make(const char* factory, const char* name = nullptr) { return gst_element_factory_make(factory, name); }

// Runs `pipeline` on `clock` from `baseTime` for good: no state change (a device restarted, a branch
// added, a clock lost) picks another clock or base time for it.
void useTimeline(GstElement* pipeline, GstClock* clock, GstClockTime baseTime)
{
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    gst_element_set_start_time(pipeline, GST_CLOCK_TIME_NONE);
    gst_element_set_base_time(pipeline, baseTime);
}

// The m-sections of an SDP by mid: the track id of each (its a=msid's second part, or the first
// when there is only one).
std::map<std::string, std::string> tracksByMid(const QString& sdp)
{
    std::map<std::string, std::string> tracks;
    const QStringList sections = sdp.split(QStringLiteral("\nm="));
    static const QRegularExpression midLine(QStringLiteral("^a=mid:(\\S+)"), QRegularExpression::MultilineOption);
    static const QRegularExpression msidLine(QStringLiteral("^a=msid:(\\S+)(?: (\\S+))?"),
                                             QRegularExpression::MultilineOption);
    for (const QString& section : sections) {
        const auto mid = midLine.match(section);
        const auto msid = msidLine.match(section);
        if (!mid.hasMatch() || !msid.hasMatch())
            continue;
        const QString track = msid.captured(2).isEmpty() ? msid.captured(1) : msid.captured(2);
        tracks[mid.captured(1).toStdString()] = track.toStdString();
    }
    return tracks;
}

// The mids of the SDP's video m-sections.
std::set<std::string> videoMidsOf(const QString& sdp)
{
    std::set<std::string> mids;
    static const QRegularExpression midLine(QStringLiteral("^a=mid:(\\S+)"), QRegularExpression::MultilineOption);
    for (const QString& section : sdp.split(QStringLiteral("\nm="))) {
        const auto mid = midLine.match(section);
        if (mid.hasMatch() && section.startsWith(QLatin1String("video ")))
            mids.insert(mid.captured(1).toStdString());
    }
    return mids;
}

std::vector<std::string> midsOf(const QString& sdp)
{
    std::vector<std::string> mids;
    static const QRegularExpression midLine(QStringLiteral("^a=mid:(\\S+)"), QRegularExpression::MultilineOption);
    auto it = midLine.globalMatch(sdp);
    while (it.hasNext())
        mids.push_back(it.next().captured(1).toStdString());
    return mids;
}

int audioLevelExtensionId(const QString& sdp)
{
    static const QRegularExpression line(
        QStringLiteral("^a=extmap:(\\d+)(?:/\\S+)? urn:ietf:params:rtp-hdrext:ssrc-audio-level"),
        QRegularExpression::MultilineOption);
    const auto match = line.match(sdp);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// The payload type the answer gives redundant audio, 0 when it takes none.
int redPayloadTypeOf(const QString& sdp)
{
    static const QRegularExpression line(QStringLiteral("^a=rtpmap:(\\d+) red/48000"),
                                         QRegularExpression::MultilineOption
                                             | QRegularExpression::CaseInsensitiveOption);
    const auto match = line.match(sdp);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// webrtcbin offers only what its sink pad's caps name, and once redundant audio is negotiated it
// wraps every packet in an encoder of its own that sends no redundant blocks and drops the level
// extension. So the offer the server sees names redundant audio first, as browsers do, the answer
// webrtcbin sees does not (withoutRedundancy), and the microphone's packets are wrapped here
// (addRedundancy).
void offerRedundancy(GstSDPMessage* sdp)
{
    const std::string opus = std::to_string(kOpusPayloadType);
    const std::string red = std::to_string(kRedPayloadType);
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, i));
        if (g_strcmp0(gst_sdp_media_get_media(media), "audio") != 0)
            continue;
        bool hasOpus = false;
        bool hasRed = false;
        for (guint f = 0; f < gst_sdp_media_formats_len(media); ++f) {
            hasOpus = hasOpus || opus == gst_sdp_media_get_format(media, f);
            hasRed = hasRed || red == gst_sdp_media_get_format(media, f);
        }
        if (!hasOpus || hasRed)
            continue;
        gst_sdp_media_insert_format(media, 0, red.c_str());
        gst_sdp_media_add_attribute(media, "rtpmap", (red + " red/48000/2").c_str());
        gst_sdp_media_add_attribute(media, "fmtp", (red + " " + opus + "/" + opus).c_str());
    }
}

// The answer without the redundant audio payload type, for webrtcbin (see offerRedundancy).
QString withoutRedundancy(const QString& sdp, int payloadType)
{
    if (payloadType <= 0)
        return sdp;
    const QString type = QString::number(payloadType);
    QStringList lines = sdp.split(QStringLiteral("\r\n"));
    const QRegularExpression attribute(QStringLiteral("^a=(rtpmap|fmtp|rtcp-fb):%1( |$)").arg(type));
    QStringList kept;
    bool audio = false;
    for (QString line : lines) {
        if (line.startsWith(QLatin1String("m="))) {
            audio = line.startsWith(QLatin1String("m=audio "));
            if (audio) {
                QStringList fields = line.split(QLatin1Char(' '));
                // m=<media> <port> <proto> <formats...>
                for (qsizetype i = fields.size() - 1; i >= 3; --i)
                    if (fields[i] == type)
                        fields.removeAt(i);
                line = fields.join(QLatin1Char(' '));
            }
        } else if (audio && attribute.match(line).hasMatch()) {
            continue;
        }
        kept.push_back(line);
    }
    return kept.join(QStringLiteral("\r\n"));
}

QString sdpText(GstWebRTCSessionDescription* description)
{
    gchar* text = gst_sdp_message_as_text(description->sdp);
    const QString sdp = QString::fromUtf8(text);
    g_free(text);
    return sdp;
}

struct RemoteTrack {
    std::atomic<std::int64_t> bytes{0};
    std::atomic<bool> flowing{false};
    GstElement* volume = nullptr;  // owned by the pipeline
    double wantedVolume = 1.0;
    std::atomic<bool> encrypted{false};  // announced so by its sender
};

}  // namespace

struct LiveKitMedia::Core : std::enable_shared_from_this<Core> {
    QPointer<LiveKitMedia> owner;  // UI thread only
    GstElement* pipeline = nullptr;
    GstElement* publisher = nullptr;
    GstElement* subscriber = nullptr;
    GstElement* mixer = nullptr;
    GstElement* micPipeline = nullptr;
    // The one timeline of the output and the microphone: the echo canceller matches what the
    // microphone hears with what was played by their running times, which agree only when both
    // pipelines run on this clock from this base time.
    GstClock* clock = nullptr;
    GstClockTime baseTime = GST_CLOCK_TIME_NONE;
    // Lines the canceller up with how late the microphone really hears the output.
    EchoAlignment echo;
    // How long the jitter buffers and the output wait for the far ends' packets.
    ReceiveWindow receiveWindow;
    GstElement* output = nullptr;  // the sound server's sink, owned by the pipeline
    // Where the microphone's packets enter the main pipeline, once attached (owned): a pad of no
    // element, pushed on the microphone's streaming thread.
    std::atomic<GstPad*> micEntry{nullptr};
    GstPad* micTarget = nullptr;  // the publisher's pad the packets go to (owned)
    std::atomic<bool> micHeard{false};
    std::atomic<bool> micFailed{false};      // the microphone's pipeline stopped with an error
    GstDeviceMonitor* micMonitor = nullptr;  // UI thread only; while the room waits for a microphone
    std::set<std::string> micsPresent;       // the sound sources there when the wait began
    GstElement* valve = nullptr;
    GstElement* micPayloader = nullptr;  // owned by micPipeline
    bool redOffered = false;             // the offers name redundant audio
    std::atomic<int> redPayloadType{0};  // what the publisher answer gave it; 0: plain Opus
    // The frame before, for the next packet's redundant block (the microphone's streaming thread).
    std::vector<guint8> redPrevious;
    guint32 redPreviousTimestamp = 0;
    GstStructure* micStream = nullptr;   // where a reopened microphone's packets go on (owned)
    GstWebRTCDataChannel* reliable = nullptr;
    GstWebRTCDataChannel* lossy = nullptr;
    std::vector<GstWebRTCDataChannel*> incoming;
    QString probeName;
    std::shared_ptr<FrameKeyRing> frameKeys;
    // The sources the subscriber connection may hear: those its applied offers announced.
    std::shared_ptr<RtpSourceGate> subscriberSources = std::make_shared<RtpSourceGate>();

    std::mutex mutex;  // guards what follows
    std::map<std::string, std::string> subscriberTracks;
    std::set<std::string> subscriberVideoMids;
    std::vector<std::string> publisherMids;
    std::vector<std::string> subscriberMids;
    std::map<std::string, std::shared_ptr<RemoteTrack>> tracks;
    std::map<std::string, std::shared_ptr<VideoFrameSlot>> videoSlots;
    std::vector<QByteArray> pendingReliable;
    EncodedFrameHook videoHook;

    // The share of the microphone's packets the far side reports lost, in percent: how much of each
    // packet Opus spends on the previous one (in-band FEC). Before the first report, a light one.
    std::atomic<int> lossPercent{kInitialLossPercent};
    // Packets each connection's ICE transports handed up (publisher, subscriber), whatever they carry.
    std::array<std::atomic<std::uint64_t>, 2> packetsIn{};

    std::atomic<int> levelExtensionId{0};
    std::atomic<int> micLevelDbov{127};
    std::atomic<bool> processedTapped{false};
    // The rate-halving filter's input kept between blocks, and where its next output lies in it; of
    // the microphone's streaming thread.
    std::vector<float> tapInput;
    std::size_t tapNext = 0;
    // The output pipeline's latency as last logged; of the UI thread.
    GstClockTime outputLatency = GST_CLOCK_TIME_NONE;
    std::atomic<bool> stopping{false};

    // Runs `work` on the UI thread with the owner, unless it is gone by then.
    template <typename F> void post(F work)
    {
        if (stopping)
            return;
        auto self = shared_from_this();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, work = std::move(work)]() mutable {
                if (self->owner && !self->stopping)
                    work(*self->owner);
            },
            Qt::QueuedConnection);
    }

    std::shared_ptr<RemoteTrack> track(const std::string& sid)
    {
        std::lock_guard lock(mutex);
        auto& entry = tracks[sid];
        if (!entry)
            entry = std::make_shared<RemoteTrack>();
        return entry;
    }

    std::shared_ptr<VideoFrameSlot> videoSlot(const std::string& sid)
    {
        std::lock_guard lock(mutex);
        auto& entry = videoSlots[sid];
        if (!entry)
            entry = std::make_shared<VideoFrameSlot>();
        return entry;
    }

    // The slot of a track that has one already, none otherwise.
    std::shared_ptr<VideoFrameSlot> existingVideoSlot(const QString& sid)
    {
        std::lock_guard lock(mutex);
        const auto found = videoSlots.find(sid.toStdString());
        return found == videoSlots.end() ? nullptr : found->second;
    }

    Peer peerOf(GstElement* webrtc) const { return webrtc == publisher ? Peer::Publisher : Peer::Subscriber; }
};

namespace {

using Core = LiveKitMedia::Core;

// The handlers of a GStreamer object get a plain Core*. GLib holds the object for as long as one of
// its signals is being emitted, so the object owning a reference to the core keeps the core alive
// under any handler still running on a streaming or ICE thread when the room goes away.
void keepCoreAlive(gpointer object, Core& core)
{
    g_object_set_data_full(G_OBJECT(object), "zorva-media-core", new std::shared_ptr<Core>(core.shared_from_this()),
                           [](gpointer data) { delete static_cast<std::shared_ptr<Core>*>(data); });
}

constexpr const char* kCountedMark = "zorva-packets-counted";

GstPadProbeReturn countPacket(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* counter = static_cast<std::atomic<std::uint64_t>*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST)
        *counter += gst_buffer_list_length(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
    else
        ++*counter;
    return GST_PAD_PROBE_OK;
}

// Counts what the connection's transports receive, so a path that stops carrying packets is seen
// long before ICE gives it up. Each transport is counted once, however often it is negotiated.
void countReceived(Core& core, LiveKitMedia::Peer peer)
{
    GstElement* webrtc = peer == LiveKitMedia::Peer::Publisher ? core.publisher : core.subscriber;
    auto* counter = &core.packetsIn[peer == LiveKitMedia::Peer::Publisher ? 0 : 1];
    for (GstPad* pad : receivedPacketPads(webrtc)) {
        if (!g_object_get_data(G_OBJECT(pad), kCountedMark)) {
            g_object_set_data(G_OBJECT(pad), kCountedMark, GINT_TO_POINTER(1));
            // The transports go with webrtcbin, before the core that holds the counter.
            gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                              countPacket, counter, nullptr);
        }
        gst_object_unref(pad);
    }
}

struct PromiseContext {
    std::weak_ptr<Core> core;
    quint32 id = 0;
    std::set<std::uint32_t> sources;  // what a remote offer announces
};

void freeContext(gpointer data) { delete static_cast<PromiseContext*>(data); }

GstPromise* promiseFor(std::shared_ptr<Core> core, quint32 id, GstPromiseChangeFunc onDone,
                       std::set<std::uint32_t> sources = {})
{
    return gst_promise_new_with_change_func(onDone, new PromiseContext{core, id, std::move(sources)}, freeContext);
}

// Whether a promise ended without an error; a refusal is logged with what was asked. Its reply, which
// may be null on success, is left in `reply`.
bool promiseSucceeded(GstPromise* promise, const char* what, const GstStructure** reply = nullptr)
{
    const GstStructure* answer =
        gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(promise) : nullptr;
    if (reply)
        *reply = answer;
    if (!answer || !gst_structure_has_field(answer, "error"))
        return true;
    GError* error = nullptr;
    gst_structure_get(answer, "error", G_TYPE_ERROR, &error, nullptr);
    qCWarning(lcLiveKitMedia) << what << "failed:" << (error ? error->message : "unknown");
    if (error)
        g_error_free(error);
    return false;
}

GstWebRTCSessionDescription* replyDescription(GstPromise* promise, const char* field)
{
    const GstStructure* reply = nullptr;
    if (!promiseSucceeded(promise, field, &reply) || !reply)
        return nullptr;
    GstWebRTCSessionDescription* description = nullptr;
    gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    return description;
}

struct AnswerContext {
    std::weak_ptr<Core> core;
    quint32 id = 0;
    QString sdp;
};

void freeAnswerContext(gpointer data) { delete static_cast<AnswerContext*>(data); }

void onAnswerApplied(GstPromise* promise, gpointer data)
{
    auto* context = static_cast<AnswerContext*>(data);
    promiseSucceeded(promise, "setting the subscriber answer");
    gst_promise_unref(promise);
    auto core = context->core.lock();
    if (!core || core->stopping)
        return;
    RtpSourceGate::guardTransports(core->subscriber, core->subscriberSources);
    countReceived(*core, LiveKitMedia::Peer::Subscriber);
    core->post(
        [sdp = context->sdp, id = context->id](LiveKitMedia& media) { emit media.subscriberAnswerReady(sdp, id); });
}

void onAnswerCreated(GstPromise* promise, gpointer data)
{
    auto* context = static_cast<PromiseContext*>(data);
    GstWebRTCSessionDescription* answer = replyDescription(promise, "answer");
    gst_promise_unref(promise);
    auto core = context->core.lock();
    if (!answer || !core || core->stopping) {
        if (answer)
            gst_webrtc_session_description_free(answer);
        return;
    }
    const QString sdp = sdpText(answer);
    {
        std::lock_guard lock(core->mutex);
        core->subscriberMids = midsOf(sdp);
    }
    // The answer leaves once it is applied: only then has webrtcbin the transports the server's
    // packets will come through, and the gate is on them before the first can.
    auto* applied = new AnswerContext{core, context->id, sdp};
    g_signal_emit_by_name(core->subscriber, "set-local-description", answer,
                          gst_promise_new_with_change_func(onAnswerApplied, applied, freeAnswerContext));
    gst_webrtc_session_description_free(answer);
}

void onRemoteOfferSet(GstPromise* promise, gpointer data)
{
    auto* context = static_cast<PromiseContext*>(data);
    const bool set = promiseSucceeded(promise, "setting the subscriber offer");
    gst_promise_unref(promise);
    if (!set)
        return;
    auto core = context->core.lock();
    if (!core || core->stopping)
        return;
    // webrtcbin knows where the offer's sources go only now: their packets may pass from here on.
    core->subscriberSources->admit(context->sources);
    g_signal_emit_by_name(core->subscriber, "create-answer", nullptr, promiseFor(core, context->id, onAnswerCreated));
}

void onOfferCreated(GstPromise* promise, gpointer data)
{
    auto* context = static_cast<PromiseContext*>(data);
    GstWebRTCSessionDescription* offer = replyDescription(promise, "offer");
    gst_promise_unref(promise);
    auto core = context->core.lock();
    if (!offer || !core || core->stopping) {
        if (offer)
            gst_webrtc_session_description_free(offer);
        if (core)
            core->post([](LiveKitMedia& media) { media.publisherSettled(); });
        return;
    }
    g_signal_emit_by_name(core->publisher, "set-local-description", offer, nullptr);
    QString sdp;
    if (core->redOffered) {
        GstSDPMessage* offered = nullptr;
        gst_sdp_message_copy(offer->sdp, &offered);
        offerRedundancy(offered);
        gchar* text = gst_sdp_message_as_text(offered);
        sdp = QString::fromUtf8(text);
        g_free(text);
        gst_sdp_message_free(offered);
    } else {
        sdp = sdpText(offer);
    }
    gst_webrtc_session_description_free(offer);
    {
        std::lock_guard lock(core->mutex);
        core->publisherMids = midsOf(sdp);
    }
    core->post([sdp](LiveKitMedia& media) { emit media.publisherOfferReady(sdp); });
}

void onNegotiationNeeded(GstElement*, gpointer data)
{
    auto* core = static_cast<Core*>(data);
    core->post([](LiveKitMedia& media) { media.negotiatePublisher(); });
}

void onPublisherAnswerSet(GstPromise* promise, gpointer data)
{
    auto* context = static_cast<PromiseContext*>(data);
    const bool set = promiseSucceeded(promise, "setting the publisher answer");
    gst_promise_unref(promise);
    if (auto core = context->core.lock()) {
        if (set && !core->stopping)
            countReceived(*core, LiveKitMedia::Peer::Publisher);
        core->post([](LiveKitMedia& media) { media.publisherSettled(); });
    }
}

void onIceCandidate(GstElement* webrtc, guint mline, gchar* candidate, gpointer data)
{
    auto* core = static_cast<Core*>(data);
    if (core->stopping || !candidate || !*candidate)
        return;
    const LiveKitMedia::Peer peer = core->peerOf(webrtc);
    QJsonObject init{{QStringLiteral("candidate"), QString::fromUtf8(candidate)},
                     {QStringLiteral("sdpMLineIndex"), int(mline)}};
    {
        std::lock_guard lock(core->mutex);
        const auto& mids = peer == LiveKitMedia::Peer::Publisher ? core->publisherMids : core->subscriberMids;
        if (mline < mids.size())
            init.insert(QStringLiteral("sdpMid"), QString::fromStdString(mids[mline]));
    }
    const QString text = QString::fromUtf8(QJsonDocument(init).toJson(QJsonDocument::Compact));
    core->post([peer, text](LiveKitMedia& media) { emit media.candidateReady(peer, text); });
}

void onConnectionState(GstElement* webrtc, GParamSpec*, gpointer data)
{
    auto* core = static_cast<Core*>(data);
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    const LiveKitMedia::Peer peer = core->peerOf(webrtc);
    if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED)
        core->post([peer](LiveKitMedia& media) { emit media.connectionFailed(peer); });
    else if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED)
        core->post([peer](LiveKitMedia& media) { emit media.connectionConnected(peer); });
}

void onMessageData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data)
{
    auto* core = static_cast<Core*>(data);
    gsize size = 0;
    const auto* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    const QByteArray packet(raw, qsizetype(size));
    core->post([packet](LiveKitMedia& media) { emit media.dataReceived(packet); });
}

void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data)
{
    auto* core = static_cast<Core*>(data);
    {
        std::lock_guard lock(core->mutex);
        core->incoming.push_back(GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel)));
    }
    keepCoreAlive(channel, *core);
    g_signal_connect(channel, "on-message-data", G_CALLBACK(onMessageData), core);
}

void sendOn(GstWebRTCDataChannel* channel, const QByteArray& packet)
{
    GBytes* bytes = g_bytes_new(packet.constData(), gsize(packet.size()));
    g_signal_emit_by_name(channel, "send-data", bytes);
    g_bytes_unref(bytes);
}

void onReliableOpen(GstWebRTCDataChannel* channel, gpointer data)
{
    auto* core = static_cast<Core*>(data);
    std::vector<QByteArray> queued;
    {
        std::lock_guard lock(core->mutex);
        queued.swap(core->pendingReliable);
    }
    for (const auto& packet : queued)
        sendOn(channel, packet);
}

GstPadProbeReturn countBytes(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    const auto& track = *static_cast<std::shared_ptr<RemoteTrack>*>(data);
    if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info))
        track->bytes += std::int64_t(gst_buffer_get_size(buffer));
    return GST_PAD_PROBE_OK;
}

// Frames of an encrypted room open between the depacketiser and the decoder; what does not open
// (a wrong key, no key, a frame sent in clear) is dropped there and the decoder gets nothing.
void attachDecryption(Core& core, GstPad* frames, const QString& trackSid, FrameCodec codec)
{
    auto keys = core.frameKeys ? core.frameKeys : std::make_shared<FrameKeyRing>();
    std::weak_ptr<Core> weak = core.shared_from_this();
    attachFrameCryptor(frames, std::make_shared<FrameCryptor>(keys), codec, FrameDirection::Decrypt,
                       [weak, trackSid](FrameCryptorState state) {
                           if (auto core = weak.lock())
                               core->post([trackSid, state](LiveKitMedia& media) {
                                   emit media.encryptionStateChanged(trackSid, state);
                               });
                       });
}

void attachDecryption(Core& core, GstElement* depay, const std::string& sid, FrameCodec codec)
{
    GstPad* out = gst_element_get_static_pad(depay, "src");
    attachDecryption(core, out, QString::fromStdString(sid), codec);
    gst_object_unref(out);
}

// Frames of an encrypted room are sealed between the encoder and the packetiser.
void attachEncryption(Core& core, GstElement* encoder, FrameCodec codec)
{
    GstPad* encoded = gst_element_get_static_pad(encoder, "src");
    std::weak_ptr<Core> weak = core.shared_from_this();
    attachFrameCryptor(
        encoded, std::make_shared<FrameCryptor>(core.frameKeys), codec, FrameDirection::Encrypt,
        [weak](FrameCryptorState state) {
            if (auto shared = weak.lock())
                shared->post([state](LiveKitMedia& media) { emit media.encryptionStateChanged(QString(), state); });
        });
    gst_object_unref(encoded);
}

// A VP8 packetiser splits a frame where its first partition says, which it must read in clear: the
// frames of an encrypted room are sealed on both sides of it, each packet carrying its stretch of
// the sealed frame and the last one the seal's tail, for which the packets are kept that much shorter.
void attachVideoEncryption(Core& core, GstPad* frames)
{
    GstElement* payloader = gst_pad_get_parent_element(frames);
    if (!payloader)
        return;
    guint mtu = 0;
    g_object_get(payloader, "mtu", &mtu, nullptr);
    g_object_set(payloader, "mtu", mtu - guint(kSealedFrameGrowth), nullptr);
    GstPad* packets = gst_element_get_static_pad(payloader, "src");
    std::weak_ptr<Core> weak = core.shared_from_this();
    attachVp8PacketSealer(
        frames, packets, std::make_shared<FrameCryptor>(core.frameKeys), [weak](FrameCryptorState state) {
            if (auto shared = weak.lock())
                shared->post([state](LiveKitMedia& media) { emit media.encryptionStateChanged(QString(), state); });
        });
    gst_object_unref(packets);
    gst_object_unref(payloader);
}

// One far end's branch, as the receive window sees it.
struct BranchTiming {
    Core* core;
    GstClockTime linkedAt;  // on the core's clock
};

void widenReceiveWindow(Core& core);

// The jitter buffer gave a packet up for lost (the decoder conceals it): what the receive window
// counts to know whether it is long enough.
GstPadProbeReturn countLostPacket(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_DOWNSTREAM
        || !gst_event_has_name(event, "GstRTPPacketLost"))
        return GST_PAD_PROBE_OK;
    auto* timing = static_cast<BranchTiming*>(data);
    const GstClockTime now = gst_clock_get_time(timing->core->clock);
    if (timing->core->receiveWindow.packetLost(std::int64_t(now - timing->linkedAt), std::int64_t(now)))
        widenReceiveWindow(*timing->core);
    return GST_PAD_PROBE_OK;
}

void onSubscriberPad(GstElement* webrtc, GstPad* pad, gpointer data)
{
    auto* core = static_cast<Core*>(data);
    if (core->stopping || GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    // A pad may come on a streaming thread while the room is being left and stop() frees the
    // pipeline: the elements go into the bin held here, never through the core's pointer.
    GstObject* parent = gst_object_get_parent(GST_OBJECT(webrtc));
    if (!parent)
        return;
    GstBin* bin = GST_BIN(parent);
    const std::unique_ptr<GstObject, void (*)(gpointer)> holdParent(parent, gst_object_unref);
    std::string mid;
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    if (transceiver) {
        gchar* value = nullptr;
        g_object_get(transceiver, "mid", &value, nullptr);
        if (value)
            mid = value;
        g_free(value);
        gst_object_unref(transceiver);
    }
    std::string sid;
    bool videoSection = false;
    {
        std::lock_guard lock(core->mutex);
        const auto found = core->subscriberTracks.find(mid);
        if (found != core->subscriberTracks.end())
            sid = found->second;
        videoSection = core->subscriberVideoMids.count(mid) > 0;
    }
    qCDebug(lcLiveKitMedia) << "incoming pad" << GST_PAD_NAME(pad) << "mid" << mid.c_str() << "track" << sid.c_str();
    GstCaps* caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* structure = caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    const gchar* media = structure ? gst_structure_get_string(structure, "media") : nullptr;
    // The caps of a pad that has not seen a packet yet may not name the media: only video is set aside.
    const bool audio = g_strcmp0(media, "video") != 0 && !videoSection;
    if (caps)
        gst_caps_unref(caps);
    GstElement* sink = nullptr;
    if (!audio && !sid.empty()) {
        auto track = core->track(sid);
        const QString trackSid = QString::fromStdString(sid);
        if (addVideoReceiveBranch(GST_ELEMENT(bin), pad, core->videoSlot(sid), trackSid, core->videoHook)) {
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countBytes, new std::shared_ptr<RemoteTrack>(track),
                              [](gpointer probeData) { delete static_cast<std::shared_ptr<RemoteTrack>*>(probeData); });
            track->flowing = true;
            core->post([trackSid](LiveKitMedia& media) { emit media.trackFlowing(trackSid); });
            return;
        }
    }
    if (!audio || sid.empty()) {
        // A stream nobody announced, or video this build cannot decode: taken and dropped.
        sink = make("fakesink");
        g_object_set(sink, "async", FALSE, "sync", FALSE, nullptr);
        gst_bin_add(bin, sink);
        gst_element_sync_state_with_parent(sink);
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
        return;
    }
    auto track = core->track(sid);
    GstElement* depay = make("rtpopusdepay");
    GstElement* decoder = make("opusdec");
    GstElement* decoded = make("capsfilter");
    GstElement* convert = make("audioconvert");
    GstElement* resample = make("audioresample");
    GstElement* volume = make("volume");
    if (!depay || !decoder || !decoded || !convert || !resample || !volume)
        return;
    g_object_set(decoder, "plc", TRUE, nullptr);
    // Opus streams are announced as stereo: asked for the mono the mix plays, the decoder gives it
    // at once rather than twice the samples for a conversion to fold together.
    GstCaps* mono =
        gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, kSampleRate, "channels", G_TYPE_INT, 1, nullptr);
    g_object_set(decoded, "caps", mono, nullptr);
    gst_caps_unref(mono);
    {
        std::lock_guard lock(core->mutex);
        g_object_set(volume, "volume", track->wantedVolume, nullptr);
        track->volume = volume;
    }
    // The jitter buffer's own thread carries each packet through to the mixer, which holds what it
    // has not mixed yet: a queue between them would only add a thread to wake for every packet.
    gst_bin_add_many(bin, depay, decoder, decoded, convert, resample, volume, nullptr);
    gst_element_link_many(depay, decoder, decoded, convert, resample, volume, nullptr);
    GstPad* mixerPad = gst_element_request_pad_simple(core->mixer, "sink_%u");
    GstPad* volumeOut = gst_element_get_static_pad(volume, "src");
    gst_pad_link(volumeOut, mixerPad);
    gst_object_unref(volumeOut);
    gst_object_unref(mixerPad);
    if (core->frameKeys || track->encrypted)
        attachDecryption(*core, depay, sid, FrameCodec::Opus);
    for (GstElement* element : {volume, resample, convert, decoded, decoder, depay})
        gst_element_sync_state_with_parent(element);
    GstPad* depayIn = gst_element_get_static_pad(depay, "sink");
    gst_pad_add_probe(depayIn, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, countLostPacket,
                      new BranchTiming{core, gst_clock_get_time(core->clock)},
                      [](gpointer probeData) { delete static_cast<BranchTiming*>(probeData); });
    gst_pad_link(pad, depayIn);
    gst_object_unref(depayIn);
    // The probe owns its track: stop() forgets the tracks while the pad may still carry a packet.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countBytes, new std::shared_ptr<RemoteTrack>(track),
                      [](gpointer probeData) { delete static_cast<std::shared_ptr<RemoteTrack>*>(probeData); });
    track->flowing = true;
    const QString trackSid = QString::fromStdString(sid);
    core->post([trackSid](LiveKitMedia& media) { emit media.trackFlowing(trackSid); });
}

GstPadProbeReturn measureLevel(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* core = static_cast<Core*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_PAD_PROBE_OK;
    const auto* samples = reinterpret_cast<const gint16*>(map.data);
    const gsize count = map.size / sizeof(gint16);
    double sum = 0;
    for (gsize i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    gst_buffer_unmap(buffer, &map);
    if (count == 0)
        return GST_PAD_PROBE_OK;
    const double rms = std::sqrt(sum / double(count)) / 32768.0;
    const int dbov = rms <= 0 ? 127 : std::clamp(int(std::lround(-20.0 * std::log10(rms))), 0, 127);
    core->micLevelDbov = dbov;
    return GST_PAD_PROBE_OK;
}

// The low-pass that halves the processed sound's rate: a Blackman-windowed sinc of 63 taps, half
// down at 10 kHz and more than 50 dB down from 12 kHz on. What the canceller leaves of an echo lies
// mostly above the voice's band; averaging sample pairs folded it back into the band at full
// strength.
constexpr std::size_t kHalfRateTaps = 63;

const std::array<float, kHalfRateTaps>& halfRateFilter()
{
    static const std::array<float, kHalfRateTaps> taps = [] {
        std::array<float, kHalfRateTaps> h{};
        constexpr double kCutoff = 10000.0 / kSampleRate;
        constexpr double kMiddle = (kHalfRateTaps - 1) / 2.0;
        double sum = 0;
        for (std::size_t i = 0; i < kHalfRateTaps; ++i) {
            const double x = double(i) - kMiddle;
            const double sinc = x == 0 ? 2 * kCutoff : std::sin(2 * M_PI * kCutoff * x) / (M_PI * x);
            const double phase = 2 * M_PI * double(i) / (kHalfRateTaps - 1);
            const double window = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2 * phase);
            h[i] = float(sinc * window);
            sum += h[i];
        }
        for (float& tap : h)
            tap = float(tap / sum);
        return h;
    }();
    return taps;
}

// The processed sound for whoever listens on the UI thread (the in-call assistant, captures made
// during the call), at 24 kHz. On the microphone's streaming thread, which alone keeps the filter's
// history.
GstPadProbeReturn tapProcessed(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* core = static_cast<Core*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (!core->processedTapped || !buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_PAD_PROBE_OK;
    const auto* samples = reinterpret_cast<const gint16*>(map.data);
    const gsize count = map.size / sizeof(gint16);
    std::vector<float>& in = core->tapInput;
    if (in.size() < kHalfRateTaps - 1) {
        in.assign(kHalfRateTaps - 1, 0.0f);
        core->tapNext = kHalfRateTaps - 1;
    }
    in.insert(in.end(), samples, samples + count);
    gst_buffer_unmap(buffer, &map);
    const auto& h = halfRateFilter();
    QByteArray chunk;
    chunk.reserve(qsizetype(count / 2 + 1) * qsizetype(sizeof(gint16)));
    std::size_t next = core->tapNext;
    for (; next < in.size(); next += 2) {
        float sum = 0;
        for (std::size_t k = 0; k < kHalfRateTaps; ++k)
            sum += h[k] * in[next - k];
        const auto sample = gint16(std::clamp(std::lround(sum), -32768L, 32767L));
        chunk.append(reinterpret_cast<const char*>(&sample), sizeof(sample));
    }
    const std::size_t drop = in.size() - (kHalfRateTaps - 1);
    in.erase(in.begin(), in.begin() + std::ptrdiff_t(drop));
    core->tapNext = next - drop;
    if (!chunk.isEmpty())
        core->post([chunk](LiveKitMedia& media) { media.deliverProcessedSound(chunk); });
    return GST_PAD_PROBE_OK;
}

// The microphone's loudness rides on every packet, so the server's active speakers follow the sound.
// Wraps an Opus packet as redundant audio (RFC 2198): the frame before it as a redundant block,
// then the packet's own frame. A frame too far back or too large for the block header is left
// out, as after a pause of discontinuous transmission.
GstPadProbeReturn addRedundancy(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* core = static_cast<Core*>(data);
    const int redType = core->redPayloadType;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer || redType <= 0 || redType > 127)
        return GST_PAD_PROBE_OK;
    GstRTPBuffer in = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &in))
        return GST_PAD_PROBE_OK;
    const guint payloadLength = gst_rtp_buffer_get_payload_len(&in);
    const auto* payload = static_cast<const guint8*>(gst_rtp_buffer_get_payload(&in));
    const guint32 timestamp = gst_rtp_buffer_get_timestamp(&in);
    const guint8 primaryType = gst_rtp_buffer_get_payload_type(&in);
    const guint32 offset = timestamp - core->redPreviousTimestamp;
    const bool withPrevious =
        !core->redPrevious.empty() && offset > 0 && offset < (1u << 14) && core->redPrevious.size() < (1u << 10);
    const guint redundantLength = withPrevious ? guint(core->redPrevious.size()) : 0;
    // The packet is written whole, with the level extension (addLevelExtension leaves it alone).
    std::vector<guint8> packet;
    packet.reserve(12 + 8 + (withPrevious ? 4 : 0) + 1 + redundantLength + payloadLength);
    const int levelId = core->levelExtensionId;
    const bool withLevel = levelId > 0 && levelId <= 14;
    const guint32 ssrc = gst_rtp_buffer_get_ssrc(&in);
    const guint16 seq = gst_rtp_buffer_get_seq(&in);
    packet.push_back(guint8(0x80 | (withLevel ? 0x10 : 0)));
    packet.push_back(guint8((gst_rtp_buffer_get_marker(&in) ? 0x80 : 0) | redType));
    packet.push_back(guint8(seq >> 8));
    packet.push_back(guint8(seq & 0xff));
    for (int shift = 24; shift >= 0; shift -= 8)
        packet.push_back(guint8((timestamp >> shift) & 0xff));
    for (int shift = 24; shift >= 0; shift -= 8)
        packet.push_back(guint8((ssrc >> shift) & 0xff));
    if (withLevel) {
        const int dbov = core->micLevelDbov;
        packet.insert(
            packet.end(),
            {0xBE, 0xDE, 0x00, 0x01, guint8(levelId << 4), guint8((dbov < 60 ? 0x80 : 0) | (dbov & 0x7f)), 0x00, 0x00});
    }
    if (withPrevious) {
        packet.push_back(guint8(0x80 | primaryType));
        packet.push_back(guint8(offset >> 6));
        packet.push_back(guint8(((offset & 0x3f) << 2) | (redundantLength >> 8)));
        packet.push_back(guint8(redundantLength & 0xff));
    }
    packet.push_back(primaryType);
    if (withPrevious)
        packet.insert(packet.end(), core->redPrevious.begin(), core->redPrevious.end());
    packet.insert(packet.end(), payload, payload + payloadLength);
    core->redPrevious.assign(payload, payload + payloadLength);
    core->redPreviousTimestamp = timestamp;
    gst_rtp_buffer_unmap(&in);
    gpointer bytes = g_memdup2(packet.data(), packet.size());
    GstBuffer* red =
        gst_buffer_new_wrapped_full(GstMemoryFlags(0), bytes, packet.size(), 0, packet.size(), bytes, g_free);
    gst_buffer_copy_into(red, buffer, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0, -1);
    gst_buffer_unref(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = red;
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn addLevelExtension(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* core = static_cast<Core*>(data);
    const int id = core->levelExtensionId;
    if (id <= 0 || id > 14)
        return GST_PAD_PROBE_OK;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer)
        return GST_PAD_PROBE_OK;
    // A redundant packet was written with its level.
    if (const int redType = core->redPayloadType; redType > 0 && core->redOffered) {
        guint8 second = 0;
        if (gst_buffer_extract(buffer, 1, &second, 1) == 1 && (second & 0x7f) == redType)
            return GST_PAD_PROBE_OK;
    }
    buffer = gst_buffer_make_writable(buffer);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (gst_rtp_buffer_map(buffer, GST_MAP_READWRITE, &rtp)) {
        const int dbov = core->micLevelDbov;
        const guint8 byte = guint8((dbov < 60 ? 0x80 : 0) | (dbov & 0x7f));
        gst_rtp_buffer_add_extension_onebyte_header(&rtp, guint8(id), &byte, 1);
        gst_rtp_buffer_unmap(&rtp);
    }
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

// The microphone's entry pad answers for the packets it sends: their caps (what the publisher
// offers), and a live source of no latency of its own.
gboolean onMicEntryQuery(GstPad* pad, GstObject* parent, GstQuery* query)
{
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_CAPS: {
        auto* caps = static_cast<GstCaps*>(g_object_get_data(G_OBJECT(pad), "zorva-caps"));
        GstCaps* filter = nullptr;
        gst_query_parse_caps(query, &filter);
        GstCaps* result = filter ? gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST) : gst_caps_ref(caps);
        gst_query_set_caps_result(query, result);
        gst_caps_unref(result);
        return TRUE;
    }
    case GST_QUERY_LATENCY: gst_query_set_latency(query, TRUE, 0, GST_CLOCK_TIME_NONE); return TRUE;
    default: return gst_pad_query_default(pad, parent, query);
    }
}

GstFlowReturn onMicSample(GstAppSink* sink, gpointer data)
{
    auto* core = static_cast<Core*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstPad* entry = core->micEntry;
    if (!core->micHeard.exchange(true))
        core->post([](LiveKitMedia& media) { emit media.microphoneReady(); });
    // Until the publisher has negotiated the track it holds its pad's packets back: they are let go
    // here rather than hold up the microphone's thread, which would hand them over late in a burst.
    if (buffer && entry && !core->stopping && !gst_pad_is_blocked(core->micTarget)) {
        GstBuffer* copy = gst_buffer_copy(buffer);
        // Stamped with the time it is sent, on the timeline both pipelines share.
        GST_BUFFER_PTS(copy) = gst_clock_get_time(core->clock) - core->baseTime;
        GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
        gst_pad_push(entry, copy);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

gboolean onMicBus(GstBus*, GstMessage* message, gpointer data)
{
    auto* core = static_cast<Core*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString reason = QString::fromUtf8(error ? error->message : "microphone error");
        if (error)
            g_error_free(error);
        core->micFailed = true;
        core->post([reason](LiveKitMedia& media) { emit media.microphoneFailed(reason); });
    }
    return TRUE;
}

// A sync handler that drops a message owns it. Left alive, a message keeps the element that posted
// it, and so the whole pipeline, with its codecs and buffers, after the call.
GstBusSyncReply dropMessage(GstMessage* message)
{
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// The sound server moves a recording whose source went away to another one (its default) rather
// than end it: a microphone the room was told to use is lost as surely as one that errors.
void onMicDeviceChanged(GObject* source, GParamSpec*, gpointer data)
{
    auto* core = static_cast<Core*>(data);
    gchar* wanted = nullptr;
    gchar* current = nullptr;
    g_object_get(source, "device", &wanted, "current-device", &current, nullptr);
    const bool moved = wanted && current && g_strcmp0(wanted, current) != 0;
    g_free(wanted);
    g_free(current);
    if (moved && !core->micFailed.exchange(true))
        core->post([](LiveKitMedia& media) { media.onMicrophoneMoved(); });
}

std::string deviceName(GstDevice* device)
{
    // The sound server's own name of a source is what a room is told to open; a device of another
    // provider has only its display name.
    gchar* name = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name"))
        g_object_get(device, "internal-name", &name, nullptr);
    if (!name)
        name = gst_device_get_display_name(device);
    std::string text = name ? name : "";
    g_free(name);
    return text;
}

GstBusSyncReply onDeviceBusSync(GstBus*, GstMessage* message, gpointer data)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_DEVICE_ADDED) {
        auto* core = static_cast<Core*>(data);
        GstDevice* device = nullptr;
        gst_message_parse_device_added(message, &device);
        const std::string name = device ? deviceName(device) : std::string();
        if (device)
            gst_object_unref(device);
        core->post([name](LiveKitMedia& media) { media.onSoundSourceAdded(name); });
    }
    return dropMessage(message);
}

GstBusSyncReply onMicBusSync(GstBus* bus, GstMessage* message, gpointer data)
{
    onMicBus(bus, message, data);
    return dropMessage(message);
}

// How long the output holds sound back before its sink (jitter buffers, decoders, the mix), each
// time that changes: the largest share of the delay from the far end's mouth to this ear.
void logOutputLatency(Core& core)
{
    GstQuery* query = gst_query_new_latency();
    if (gst_element_query(core.pipeline, query)) {
        gboolean live = FALSE;
        GstClockTime least = 0;
        GstClockTime most = 0;
        gst_query_parse_latency(query, &live, &least, &most);
        if (least != core.outputLatency)
            qCDebug(lcLiveKitMedia).noquote()
                << "[CallAudio] the output holds sound" << double(least) / 1e6 << "ms before its sink";
        core.outputLatency = least;
    }
    gst_query_unref(query);
}

// The silent source that keeps the output running. Its blocks are real samples, not gaps: a sink
// handed gaps writes nothing, so the first far end to talk was the sound server's first data for the
// stream, and however long the server took to start playing it (1.9 s on a null sink that had sat
// idle) held the whole mix, and that talker's first words, there. Written from the start, the
// stream is playing before anyone is heard.
GstPadProbeReturn silenceAsSamples(GstPad*, GstPadProbeInfo* info, gpointer)
{
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer && GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_GAP)) {
        buffer = gst_buffer_make_writable(buffer);
        GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_GAP);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
    }
    return GST_PAD_PROBE_OK;
}

// The silent source answers as late as a far end's branch (its jitter buffer): the output is built
// from the start for the branches that link later, so none arrives late at the mix and the output
// runs at one latency whichever order the call's tracks and latency messages come in.
GstPadProbeReturn silenceAsLateAsABranch(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (!query || GST_QUERY_TYPE(query) != GST_QUERY_LATENCY
        || !(GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_PULL))
        return GST_PAD_PROBE_OK;
    gboolean live = FALSE;
    GstClockTime least = 0;
    GstClockTime most = GST_CLOCK_TIME_NONE;
    gst_query_parse_latency(query, &live, &least, &most);
    const auto* window = static_cast<const ReceiveWindow*>(data);
    const GstClockTime branch = GstClockTime(window->windowMs()) * GST_MSECOND;
    if (live && least < branch)
        gst_query_set_latency(query, live, branch, GST_CLOCK_TIME_IS_VALID(most) ? std::max(most, branch) : most);
    return GST_PAD_PROBE_OK;
}

GstBusSyncReply onMainBusSync(GstBus*, GstMessage* message, gpointer data)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_LATENCY) {
        // A branch whose latency changed (a track linked, a jitter buffer settled): the whole pipeline
        // takes the new figure, or the output plays that branch late and the echo canceller's idea
        // of when a sound was played is wrong. Never on the streaming thread that posted it.
        if (auto core = static_cast<std::weak_ptr<Core>*>(data)->lock()) {
            std::weak_ptr<Core> weak = core;
            core->post([weak](LiveKitMedia&) {
                if (auto shared = weak.lock(); shared && shared->pipeline) {
                    gst_bin_recalculate_latency(GST_BIN(shared->pipeline));
                    logOutputLatency(*shared);
                }
            });
        }
        return dropMessage(message);
    }
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR || GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
            gst_message_parse_error(message, &error, &debug);
        else
            gst_message_parse_warning(message, &error, &debug);
        qCDebug(lcLiveKitMedia) << GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) << (error ? error->message : "")
                                << (debug ? debug : "");
        if (error)
            g_error_free(error);
        g_free(debug);
    }
    return dropMessage(message);
}

// The jitter buffers now wait as long as the window says. Each posts a latency message and the
// pipeline takes the new latency (onMainBusSync): from here on the output plays every far end that
// much later, and the echo canceller, reading the output's latency, follows.
void widenReceiveWindow(Core& core)
{
    std::weak_ptr<Core> weak = core.shared_from_this();
    core.post([weak](LiveKitMedia&) {
        auto shared = weak.lock();
        if (!shared || !shared->pipeline)
            return;
        const int window = shared->receiveWindow.windowMs();
        qCDebug(lcLiveKitMedia).noquote()
            << "[CallAudio] packets given up for lost: the far ends are now waited for" << window << "ms";
        // A sink takes a shift under 40 ms in its stream's timing for jitter and goes on playing at
        // the old latency, while the mix now comes later: the far end was cut into pieces. For a
        // moment it follows any shift at once (a gap of silence as long as the window grew), then
        // it smooths small ones again, as its clock's own corrections need.
        GstElement* output = shared->output;
        if (output && g_object_class_find_property(G_OBJECT_GET_CLASS(output), "alignment-threshold")) {
            guint64 threshold = 0;
            guint64 wait = 0;
            g_object_get(output, "alignment-threshold", &threshold, "discont-wait", &wait, nullptr);
            g_object_set(output, "alignment-threshold", guint64(GST_MSECOND), "discont-wait", guint64(0), nullptr);
            QTimer::singleShot(500, QCoreApplication::instance(), [weak, threshold, wait] {
                if (auto again = weak.lock(); again && again->output)
                    g_object_set(again->output, "alignment-threshold", threshold, "discont-wait", wait, nullptr);
            });
        }
        g_object_set(shared->subscriber, "latency", guint(window), nullptr);
        gst_bin_recalculate_latency(GST_BIN(shared->pipeline));
        logOutputLatency(*shared);
    });
}

// webrtcbin's ICE object (GStreamer's libnice one) hands out its agent as the property "agent".
void configureNiceAgent(GstElement* webrtc, const LiveKitMedia::Config& config)
{
    GObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (!ice)
        return;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
        NiceAgent* agent = nullptr;
        g_object_get(ice, "agent", &agent, nullptr);
        if (agent) {
            // Keep-alives that need an answer: the media server learns that this end still
            // listens, and a selected pair nobody answers on fails instead of being kept for ever
            // (libnice gives it up after 50 s without answers; the room finds a silent path sooner
            // by counting what it receives).
            g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
            // ICE agents leave the loopback interface out; a media server on this computer is
            // reached only through it.
            if (config.loopbackOnly) {
                NiceAddress address;
                nice_address_init(&address);
                nice_address_set_from_string(&address, "127.0.0.1");
                nice_agent_add_local_address(agent, &address);
            }
            g_object_unref(agent);
        }
    }
    g_object_unref(ice);
}

void configureIce(GstElement* webrtc, const LiveKitMedia::Config& config)
{
    configureNiceAgent(webrtc, config);
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    if (config.relayOnly)
        g_object_set(webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
    for (const QString& server : config.iceServers) {
        const QByteArray uri = server.toUtf8();
        if (server.startsWith(QLatin1String("stun:"))) {
            g_object_set(webrtc, "stun-server", uri.constData(), nullptr);
        } else {
            gboolean added = FALSE;
            g_signal_emit_by_name(webrtc, "add-turn-server", uri.constData(), &added);
        }
    }
}

}  // namespace

LiveKitMedia::LiveKitMedia(Config config, QObject* parent) : QObject(parent), config_(std::move(config)) {}

LiveKitMedia::~LiveKitMedia() { stop(); }

bool LiveKitMedia::start()
{
    if (core_)
        return true;
    ensureGstreamer();
    auto core = std::make_shared<Core>();
    core->owner = this;
    core->probeName = QStringLiteral("zorva-echo-probe-%1").arg(++gProbeCounter);
    core->frameKeys = config_.frameKeys;
    core->pipeline = gst_pipeline_new(nullptr);
    core->publisher = make("webrtcbin", "publisher");
    core->subscriber = make("webrtcbin", "subscriber");
    core->mixer = make("audiomixer");
    GstElement* silence = make("audiotestsrc");
    GstElement* format = make("capsfilter");
    GstElement* convert = make("audioconvert");
    GstElement* resample = make("audioresample");
    if (!core->pipeline || !core->publisher || !core->subscriber || !core->mixer || !silence || !format || !convert
        || !resample) {
        error_ = QStringLiteral("GStreamer lacks a WebRTC or audio element (webrtcbin, nice, webrtcdsp, opus)");
        for (GstElement* element :
             {core->publisher, core->subscriber, core->mixer, silence, format, convert, resample, core->pipeline})
            if (element)
                gst_object_unref(element);
        return false;
    }
    core_ = core;
    // Video frames an encrypted room receives open on the pad the video branch hands over, as the
    // sound's do; those it sends are sealed around the packetiser (attachVideoEncryption).
    std::weak_ptr<Core> weakCore = core;
    core->videoHook = [weakCore, outer = config_.encodedVideoHook](GstPad* pad, const QString& trackSid,
                                                                   bool outgoing) {
        if (auto shared = weakCore.lock()) {
            if (!outgoing && (shared->frameKeys || shared->track(trackSid.toStdString())->encrypted))
                attachDecryption(*shared, pad, trackSid, FrameCodec::Vp8);
            if (outgoing && shared->frameKeys)
                attachVideoEncryption(*shared, pad);
        }
        if (outer)
            outer(pad, trackSid, outgoing);
    };
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(core->pipeline));
    gst_bus_set_sync_handler(bus, onMainBusSync, new std::weak_ptr<Core>(core),
                             [](gpointer data) { delete static_cast<std::weak_ptr<Core>*>(data); });
    gst_object_unref(bus);

    // A silent source keeps the output running while nobody speaks, so the echo canceller always
    // has the far end to compare with.
    g_object_set(silence, "wave", 4 /* silence */, "is-live", TRUE, nullptr);
    // The mix in blocks of one Opus frame: half the wake-ups of the default 10 ms ones down to the
    // sink, for 10 ms more held. The silence comes in the same blocks: its default ones (21.3 ms)
    // answered a latency above the window's, and the whole output was held that much longer.
    g_object_set(core->mixer, "output-buffer-duration", GstClockTime(kMixBlockMs * GST_MSECOND), nullptr);
    g_object_set(silence, "samplesperbuffer", kSampleRate * kMixBlockMs / 1000, nullptr);
    GstPad* silenceOut = gst_element_get_static_pad(silence, "src");
    gst_pad_add_probe(silenceOut, GST_PAD_PROBE_TYPE_BUFFER, silenceAsSamples, nullptr, nullptr);
    gst_pad_add_probe(silenceOut, GST_PAD_PROBE_TYPE_QUERY_UPSTREAM, silenceAsLateAsABranch, &core->receiveWindow,
                      nullptr);
    gst_object_unref(silenceOut);
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT,
                                        kSampleRate, "channels", G_TYPE_INT, 1, nullptr);
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);

    GstElement* output = make("pulsesink");
    if (output) {
        if (!config_.devices.output.isEmpty())
            g_object_set(output, "device", config_.devices.output.toUtf8().constData(), nullptr);
        // What the sound server is handed ahead of playing, and the time the sink leaves the mix to
        // hand it over after the window has passed: each is heard as delay. A block from the mix is
        // ready within a few ms of its end whenever the far ends' packets came in the window, so
        // the sink's default 20 ms for that is mostly waiting.
        g_object_set(output, "buffer-time", gint64(kOutputBufferUs), "latency-time", gint64(kOutputBlockUs),
                     "processing-deadline", GstClockTime(kOutputDeadlineMs * GST_MSECOND), nullptr);
        if (gst_element_set_state(output, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
            gst_element_set_state(output, GST_STATE_NULL);
            gst_object_unref(output);
            output = nullptr;
        }
    }
    if (!output) {
        // No sound server or no such device: the call goes on without sound out.
        output = make("fakesink");
        g_object_set(output, "sync", TRUE, nullptr);
        QMetaObject::invokeMethod(
            this, [this] { emit outputFailed(QStringLiteral("the output device cannot be opened")); },
            Qt::QueuedConnection);
    }

    core->output = output;
    // Packets later than the window are lost to the output: the jitter buffers give them up then
    // and the decoder conceals them (Opus FEC, then PLC) in time for the mix.
    g_object_set(core->subscriber, "latency", guint(core->receiveWindow.windowMs()), nullptr);
    core->clock = gst_system_clock_obtain();
    core->baseTime = gst_clock_get_time(core->clock);
    useTimeline(core->pipeline, core->clock, core->baseTime);
    // The echo canceller's reference: what the mix plays, in a pipeline of its own on the same timeline.
    if (!core->echo.start(core->probeName.toUtf8(), core->clock, core->baseTime)) {
        error_ = QStringLiteral("GStreamer lacks the echo probe (webrtcechoprobe)");
        stop();
        return false;
    }
    core->echo.watchOutput(format);
    core->echo.followPlayout(output);
    for (GstElement* webrtc : {core->publisher, core->subscriber}) {
        keepCoreAlive(webrtc, *core);
        configureIce(webrtc, config_);
        g_signal_connect(webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate), core.get());
        g_signal_connect(webrtc, "notify::connection-state", G_CALLBACK(onConnectionState), core.get());
    }
    g_signal_connect(core->publisher, "on-negotiation-needed", G_CALLBACK(onNegotiationNeeded), core.get());
    g_signal_connect(core->subscriber, "pad-added", G_CALLBACK(onSubscriberPad), core.get());
    RtpSourceGate::install(core->subscriber, core->subscriberSources);
    g_signal_connect(core->subscriber, "on-data-channel", G_CALLBACK(onDataChannel), core.get());

    gst_bin_add_many(GST_BIN(core->pipeline), core->publisher, core->subscriber, silence, core->mixer, format, convert,
                     resample, output, nullptr);
    gst_element_link_many(silence, core->mixer, format, convert, resample, output, nullptr);
    if (gst_element_set_state(core->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        error_ = QStringLiteral("the media pipeline did not start");
        stop();
        return false;
    }
    return true;
}

void LiveKitMedia::stop()
{
    auto core = std::move(core_);
    if (!core)
        return;
    core->owner = nullptr;
    core->stopping = true;
    camera_.stop();
    videoSend_ = {};
    if (core->micMonitor) {
        gst_device_monitor_stop(core->micMonitor);
        gst_object_unref(core->micMonitor);
        core->micMonitor = nullptr;
    }
    if (core->micPipeline) {
        core->echo.detachMicrophone();
        gst_element_set_state(core->micPipeline, GST_STATE_NULL);
        gst_object_unref(core->micPipeline);
        core->micPipeline = nullptr;
    }
    // No new callback once the room goes: a subscription being renegotiated may still be adding
    // pads or answering on webrtcbin's threads. Those already running keep the core alive (see
    // keepCoreAlive), and the NULL state below waits for the streaming threads to stop.
    for (GstElement* webrtc : {core->publisher, core->subscriber})
        g_signal_handlers_disconnect_by_data(webrtc, core.get());
    gst_element_set_state(core->pipeline, GST_STATE_NULL);
    core->echo.stop();
    std::vector<GstWebRTCDataChannel*> channels;
    {
        std::lock_guard lock(core->mutex);
        channels.swap(core->incoming);
        core->tracks.clear();
        core->videoSlots.clear();
    }
    if (core->reliable)
        channels.push_back(core->reliable);
    if (core->lossy)
        channels.push_back(core->lossy);
    core->reliable = core->lossy = nullptr;
    for (auto* channel : channels) {
        g_signal_handlers_disconnect_by_data(channel, core.get());
        g_object_unref(channel);
    }
    if (GstPad* entry = core->micEntry.exchange(nullptr)) {
        gst_pad_set_active(entry, FALSE);
        gst_object_unref(entry);
    }
    if (core->micTarget) {
        gst_object_unref(core->micTarget);
        core->micTarget = nullptr;
    }
    gst_object_unref(core->pipeline);
    core->pipeline = nullptr;
    core->output = nullptr;
    gst_object_unref(core->clock);
    core->clock = nullptr;
    if (core->micStream) {
        gst_structure_free(core->micStream);
        core->micStream = nullptr;
    }
    microphoneStarted_ = false;
}

void LiveKitMedia::acceptSubscriberOffer(const QString& sdp, quint32 id)
{
    if (!core_)
        return;
    GstSDPMessage* message = nullptr;
    const QByteArray text = sdp.toUtf8();
    if (gst_sdp_message_new_from_text(text.constData(), &message) != GST_SDP_OK) {
        qCWarning(lcLiveKitMedia) << "the subscriber offer is not SDP";
        return;
    }
    {
        std::lock_guard lock(core_->mutex);
        for (const auto& [mid, track] : tracksByMid(sdp))
            core_->subscriberTracks[mid] = track;
        for (const std::string& mid : videoMidsOf(sdp))
            core_->subscriberVideoMids.insert(mid);
    }
    GstWebRTCSessionDescription* offer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, message);
    g_signal_emit_by_name(core_->subscriber, "set-remote-description", offer,
                          promiseFor(core_, id, onRemoteOfferSet, RtpSourceGate::announcedSources(sdp)));
    gst_webrtc_session_description_free(offer);
}

void LiveKitMedia::acceptPublisherAnswer(const QString& sdp)
{
    if (!core_)
        return;
    const int redType = core_->redOffered ? redPayloadTypeOf(sdp) : 0;
    GstSDPMessage* message = nullptr;
    const QByteArray text = withoutRedundancy(sdp, redType).toUtf8();
    if (gst_sdp_message_new_from_text(text.constData(), &message) != GST_SDP_OK) {
        qCWarning(lcLiveKitMedia) << "the publisher answer is not SDP";
        return;
    }
    core_->levelExtensionId = audioLevelExtensionId(sdp);
    core_->redPayloadType = redType;
    GstWebRTCSessionDescription* answer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, message);
    g_signal_emit_by_name(core_->publisher, "set-remote-description", answer,
                          promiseFor(core_, 0, onPublisherAnswerSet));
    gst_webrtc_session_description_free(answer);
}

void LiveKitMedia::addRemoteCandidate(Peer peer, const QString& candidateInit)
{
    if (!core_)
        return;
    const QJsonObject init = QJsonDocument::fromJson(candidateInit.toUtf8()).object();
    const QString candidate = init.value(QStringLiteral("candidate")).toString();
    if (candidate.isEmpty())
        return;
    const int mline = init.value(QStringLiteral("sdpMLineIndex")).toInt(0);
    GstElement* webrtc = peer == Peer::Publisher ? core_->publisher : core_->subscriber;
    const QByteArray text = candidate.toUtf8();
    g_signal_emit_by_name(webrtc, "add-ice-candidate", guint(std::max(mline, 0)), text.constData());
}

void LiveKitMedia::openPublisher()
{
    if (!core_ || core_->reliable)
        return;
    GstStructure* reliable = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, TRUE, nullptr);
    GstStructure* lossy =
        gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, TRUE, "max-retransmits", G_TYPE_INT, 0, nullptr);
    g_signal_emit_by_name(core_->publisher, "create-data-channel", "_reliable", reliable, &core_->reliable);
    g_signal_emit_by_name(core_->publisher, "create-data-channel", "_lossy", lossy, &core_->lossy);
    gst_structure_free(reliable);
    gst_structure_free(lossy);
    if (core_->reliable) {
        keepCoreAlive(core_->reliable, *core_);
        g_signal_connect(core_->reliable, "on-open", G_CALLBACK(onReliableOpen), core_.get());
    }
    publisherOpen_ = true;
    negotiatePublisher();
}

void LiveKitMedia::negotiatePublisher(bool iceRestart)
{
    if (!core_ || !publisherOpen_)
        return;
    if (publisherNegotiating_) {
        publisherAgain_ = true;
        publisherIceRestart_ = publisherIceRestart_ || iceRestart;
        return;
    }
    publisherNegotiating_ = true;
    GstStructure* options =
        iceRestart ? gst_structure_new("options", "ice-restart", G_TYPE_BOOLEAN, TRUE, nullptr) : nullptr;
    g_signal_emit_by_name(core_->publisher, "create-offer", options, promiseFor(core_, 0, onOfferCreated));
    if (options)
        gst_structure_free(options);
}

void LiveKitMedia::publisherSettled()
{
    publisherNegotiating_ = false;
    if (publisherAgain_) {
        publisherAgain_ = false;
        const bool restart = std::exchange(publisherIceRestart_, false);
        negotiatePublisher(restart);
    }
}

bool LiveKitMedia::sendData(const QByteArray& packet, bool reliable)
{
    if (!core_)
        return false;
    GstWebRTCDataChannel* channel = reliable ? core_->reliable : core_->lossy;
    if (!channel)
        return false;
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(channel, "ready-state", &state, nullptr);
    if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) {
        sendOn(channel, packet);
        return true;
    }
    if (!reliable || state != GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING)
        return false;
    std::lock_guard lock(core_->mutex);
    core_->pendingReliable.push_back(packet);
    if (core_->pendingReliable.size() > std::size_t(kDataQueueLimit))
        core_->pendingReliable.erase(core_->pendingReliable.begin());
    return true;
}

void LiveKitMedia::startMicrophone()
{
    // A microphone that sends stays; one lost mid-call is opened anew, into the same track.
    if (!core_ || (core_->valve && !core_->micFailed))
        return;
    Core& core = *core_;
    core.micFailed = false;
    if (core.micPipeline && core.valve && core.micPayloader) {
        // The track's packets go on in the same stream: same source, the next sequence numbers.
        GstStructure* stats = nullptr;
        g_object_get(core.micPayloader, "stats", &stats, nullptr);
        if (stats) {
            if (core.micStream)
                gst_structure_free(core.micStream);
            core.micStream = stats;
        }
    }
    if (core.micPipeline) {
        // A microphone that failed (or never gave sound) is opened anew: it may be there now.
        core.echo.detachMicrophone();
        gst_element_set_state(core.micPipeline, GST_STATE_NULL);
        gst_object_unref(core.micPipeline);
        core.micPipeline = nullptr;
        core.micHeard = false;
    }
    core.micPayloader = nullptr;
    core.redOffered = config_.red;
    core.redPrevious.clear();
    microphoneStarted_ = true;

    // The microphone runs in a pipeline of its own, so a missing or busy device stops only it.
    core.micPipeline = gst_pipeline_new(nullptr);
    useTimeline(core.micPipeline, core.clock, core.baseTime);
    GstElement* source = make("pulsesrc");
    GstElement* convert = make("audioconvert");
    GstElement* resample = make("audioresample");
    GstElement* format = make("capsfilter");
    GstElement* dsp = make("webrtcdsp");
    GstElement* encoder = make("opusenc", kEncoderName);
    GstElement* payloader = make("rtpopuspay");
    GstElement* sink = make("appsink");
    if (!source || !convert || !resample || !format || !dsp || !encoder || !payloader || !sink) {
        for (GstElement* element : {source, convert, resample, format, dsp, encoder, payloader, sink})
            if (element)
                gst_object_unref(element);
        emit microphoneFailed(QStringLiteral("GStreamer lacks pulsesrc, webrtcdsp or opusenc"));
        return;
    }
    if (!config_.devices.input.isEmpty()) {
        g_object_set(source, "device", config_.devices.input.toUtf8().constData(), nullptr);
        g_signal_connect(source, "notify::current-device", G_CALLBACK(onMicDeviceChanged), &core);
    }
    // Sound is read in 20 ms blocks; a device that hands out more at once (a sound server's source
    // left to its own block size gives up to 2 s) is kept whole, not cut to what fits a small buffer.
    g_object_set(source, "buffer-time", gint64(kCaptureBufferUs), "latency-time", gint64(kCaptureBlockUs), nullptr);
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT,
                                        kSampleRate, "channels", G_TYPE_INT, 1, nullptr);
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    const QByteArray probe = core.probeName.toUtf8();
    g_object_set(dsp, "probe", probe.constData(), "echo-cancel", gboolean(config_.processing.echoCancellation),
                 "noise-suppression", gboolean(config_.processing.noiseSuppression), "gain-control",
                 gboolean(config_.processing.autoGainControl), "high-pass-filter",
                 gboolean(config_.processing.highPassFilter), nullptr);
    // The strongest suppression of what echo the filter leaves: about 5 dB more taken off a
    // loudspeaker's echo than the moderate default.
    gst_util_set_object_arg(G_OBJECT(dsp), "echo-suppression-level", "high");
    g_object_set(encoder, "bitrate", config_.opusBitrate, "dtx", gboolean(config_.dtx), "audio-type", 2048 /* voice */,
                 "frame-size", 20, "inband-fec", TRUE, "packet-loss-percentage", core.lossPercent.load(), nullptr);
    g_object_set(payloader, "pt", kOpusPayloadType, "dtx", gboolean(config_.dtx), nullptr);
    core.micPayloader = payloader;
    if (core.micStream) {
        guint ssrc = 0;
        guint seqnum = 0;
        guint timestamp = 0;
        if (gst_structure_get_uint(core.micStream, "ssrc", &ssrc)
            && gst_structure_get_uint(core.micStream, "seqnum", &seqnum)
            && gst_structure_get_uint(core.micStream, "timestamp", &timestamp))
            g_object_set(payloader, "ssrc", ssrc, "seqnum-offset", gint((seqnum + 1) & 0xffff), "timestamp-offset",
                         timestamp + guint(kSampleRate), nullptr);
    }
    g_object_set(sink, "emit-signals", FALSE, "sync", FALSE, "max-buffers", 50, "drop", TRUE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onMicSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &core, nullptr);

    gst_bin_add_many(GST_BIN(core.micPipeline), source, convert, resample, format, dsp, encoder, payloader, sink,
                     nullptr);
    gst_element_link_many(source, convert, resample, format, dsp, encoder, payloader, sink, nullptr);
    // Measured after the voice processor, on the encoder's side: the processor may be replaced.
    GstPad* encoderIn = gst_element_get_static_pad(encoder, "sink");
    gst_pad_add_probe(encoderIn, GST_PAD_PROBE_TYPE_BUFFER, measureLevel, &core, nullptr);
    gst_pad_add_probe(encoderIn, GST_PAD_PROBE_TYPE_BUFFER, tapProcessed, &core, nullptr);
    gst_object_unref(encoderIn);
    if (config_.processing.echoCancellation)
        core.echo.attachMicrophone(core.micPipeline, dsp);
    if (core.frameKeys)
        attachEncryption(core, encoder, FrameCodec::Opus);
    GstPad* payOut = gst_element_get_static_pad(payloader, "src");
    if (core.redOffered)
        gst_pad_add_probe(payOut, GST_PAD_PROBE_TYPE_BUFFER, addRedundancy, &core, nullptr);
    gst_pad_add_probe(payOut, GST_PAD_PROBE_TYPE_BUFFER, addLevelExtension, &core, nullptr);
    gst_object_unref(payOut);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(core.micPipeline));
    gst_bus_set_sync_handler(bus, onMicBusSync, &core, nullptr);
    gst_object_unref(bus);

    if (gst_element_set_state(core.micPipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        emit microphoneFailed(QStringLiteral("the microphone cannot be opened"));
}

void LiveKitMedia::watchForMicrophones(bool on)
{
    if (!core_)
        return;
    Core& core = *core_;
    if (!on || core.micMonitor) {
        if (!on && core.micMonitor) {
            gst_device_monitor_stop(core.micMonitor);
            gst_object_unref(core.micMonitor);
            core.micMonitor = nullptr;
        }
        return;
    }
    core.micMonitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(core.micMonitor, "Audio/Source", nullptr);
    GstBus* bus = gst_device_monitor_get_bus(core.micMonitor);
    gst_bus_set_sync_handler(bus, onDeviceBusSync, &core, nullptr);
    gst_object_unref(bus);
    // The sound server names the sources it has when the watch begins as if they were new.
    core.micsPresent.clear();
    if (gst_device_monitor_start(core.micMonitor)) {
        GList* devices = gst_device_monitor_get_devices(core.micMonitor);
        for (GList* item = devices; item; item = item->next)
            core.micsPresent.insert(deviceName(GST_DEVICE(item->data)));
        g_list_free_full(devices, gst_object_unref);
    }
}

void LiveKitMedia::onMicrophoneMoved()
{
    // What the other source hears is not sent, and it is not kept open.
    if (core_ && core_->micPipeline) {
        core_->echo.detachMicrophone();
        gst_element_set_state(core_->micPipeline, GST_STATE_NULL);
    }
    emit microphoneFailed(QStringLiteral("the microphone is gone"));
}

void LiveKitMedia::onSoundSourceAdded(const std::string& name)
{
    if (!core_ || !core_->micMonitor || core_->micsPresent.count(name))
        return;
    emit microphoneAppeared(QString::fromStdString(name));
}

void LiveKitMedia::attachMicrophone()
{
    if (!core_ || !core_->micPipeline || core_->valve)
        return;
    Core& core = *core_;
    // The packets enter the peer connection on the microphone's own thread, through a pad of no
    // element: a source element would add a thread of its own to wake for every packet.
    core.valve = make("valve");
    const QString rtpCaps = QStringLiteral("application/x-rtp,media=audio,encoding-name=OPUS,payload=%1,clock-rate=%2,"
                                           "encoding-params=(string)2,extmap-1=(string)%3")
                                .arg(kOpusPayloadType)
                                .arg(kSampleRate)
                                .arg(QLatin1String(kAudioLevelUri));
    GstCaps* sourceCaps = gst_caps_from_string(rtpCaps.toUtf8().constData());
    GstPad* entry = gst_pad_new("microphone", GST_PAD_SRC);
    g_object_set_data_full(G_OBJECT(entry), "zorva-caps", sourceCaps, reinterpret_cast<GDestroyNotify>(gst_caps_unref));
    gst_pad_set_query_function(entry, onMicEntryQuery);
    gst_bin_add(GST_BIN(core.pipeline), core.valve);
    GstPad* valveIn = gst_element_get_static_pad(core.valve, "sink");
    gst_pad_link_full(entry, valveIn, GST_PAD_LINK_CHECK_NOTHING);
    gst_object_unref(valveIn);
    GstPad* valveOut = gst_element_get_static_pad(core.valve, "src");
    GstPad* webrtcIn = gst_element_request_pad_simple(core.publisher, "sink_%u");
    gst_pad_link(valveOut, webrtcIn);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(webrtcIn, "transceiver", &transceiver, nullptr);
    if (transceiver) {
        g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
        gst_object_unref(transceiver);
    }
    gst_object_unref(valveOut);
    core.micTarget = webrtcIn;
    gst_element_sync_state_with_parent(core.valve);
    // The stream's opening events wait on the pad and go with its first packet.
    gst_pad_set_active(entry, TRUE);
    gst_pad_push_event(entry, gst_event_new_stream_start("zorva-microphone"));
    gst_pad_push_event(entry, gst_event_new_caps(sourceCaps));
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst_pad_push_event(entry, gst_event_new_segment(&segment));
    core.micEntry = entry;
}

void LiveKitMedia::setMicrophoneMuted(bool muted)
{
    if (core_ && core_->valve)
        g_object_set(core_->valve, "drop", gboolean(muted), nullptr);
}

void LiveKitMedia::setTrackVolume(const QString& trackSid, double volume)
{
    if (!core_)
        return;
    auto track = core_->track(trackSid.toStdString());
    std::lock_guard lock(core_->mutex);
    track->wantedVolume = std::clamp(volume, 0.0, 1.0);
    if (track->volume)
        g_object_set(track->volume, "volume", track->wantedVolume, nullptr);
}

void LiveKitMedia::setTrackEncrypted(const QString& trackSid)
{
    if (core_)
        core_->track(trackSid.toStdString())->encrypted = true;
}

std::optional<std::int64_t> LiveKitMedia::receivedBytes(const QString& trackSid) const
{
    if (!core_)
        return std::nullopt;
    std::lock_guard lock(core_->mutex);
    const auto found = core_->tracks.find(trackSid.toStdString());
    if (found == core_->tracks.end() || !found->second->flowing)
        return std::nullopt;
    return found->second->bytes.load();
}

double LiveKitMedia::microphoneLevel() const
{
    if (!core_ || !microphoneStarted_)
        return 0.0;
    return std::pow(10.0, -double(core_->micLevelDbov.load()) / 20.0);
}

int LiveKitMedia::receiveWindowMs() const { return core_ ? core_->receiveWindow.windowMs() : 0; }

int LiveKitMedia::tapProcessedSound(std::function<void(const QByteArray&)> onChunk)
{
    const int tap = ++processedTap_;
    if (onChunk)
        processedSound_[tap] = std::move(onChunk);
    if (core_)
        core_->processedTapped = !processedSound_.empty();
    return tap;
}

void LiveKitMedia::stopProcessedSound(int tap)
{
    processedSound_.erase(tap);
    if (core_)
        core_->processedTapped = !processedSound_.empty();
}

void LiveKitMedia::deliverProcessedSound(const QByteArray& chunk)
{
    // A taker may stop itself or another while it is handed the chunk.
    std::vector<int> taps;
    taps.reserve(processedSound_.size());
    for (const auto& [tap, deliver] : processedSound_)
        taps.push_back(tap);
    for (int tap : taps) {
        const auto found = processedSound_.find(tap);
        if (found == processedSound_.end())
            continue;
        const std::function<void(const QByteArray&)> deliver = found->second;
        deliver(chunk);
    }
}

void LiveKitMedia::restartPublisherIce() { negotiatePublisher(true); }

namespace {

// The loss the far side reports for what we send (RTCP receiver reports, as webrtcbin's
// "remote-inbound-rtp" statistics), as a fraction; none without a report.
std::optional<double> reportedLoss(const GstStructure* stats)
{
    std::optional<double> loss;
    const int fields = gst_structure_n_fields(stats);
    for (int i = 0; i < fields; ++i) {
        const GValue* value = gst_structure_get_value(stats, gst_structure_nth_field_name(stats, i));
        if (!value || !GST_VALUE_HOLDS_STRUCTURE(value))
            continue;
        const GstStructure* entry = gst_value_get_structure(value);
        GstWebRTCStatsType type{};
        double fraction = 0;
        if (gst_structure_get(entry, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr)
            && type == GST_WEBRTC_STATS_REMOTE_INBOUND_RTP
            && gst_structure_get_double(entry, "fraction-lost", &fraction))
            loss = std::max(loss.value_or(0.0), fraction);
    }
    return loss;
}

void onPublisherStats(GstPromise* promise, gpointer data)
{
    auto* context = static_cast<PromiseContext*>(data);
    const GstStructure* reply = nullptr;
    const bool answered = promiseSucceeded(promise, "reading the publisher's statistics", &reply) && reply;
    const std::optional<double> loss = answered ? reportedLoss(reply) : std::nullopt;
    gst_promise_unref(promise);
    auto core = context->core.lock();
    if (!core || !loss)
        return;
    // Reports come every few seconds and swing: the estimate moves a quarter of the way each time.
    const double measured = std::clamp(*loss * 100.0, 0.0, 100.0);
    const int next = std::clamp(int(std::lround(0.75 * core->lossPercent + 0.25 * measured)), kLeastLossPercent, 100);
    if (core->lossPercent.exchange(next) != next)
        core->post([next](LiveKitMedia& media) { media.applyLossEstimate(next); });
}

}  // namespace

void LiveKitMedia::refreshLossEstimate()
{
    if (!core_ || !core_->valve)
        return;
    g_signal_emit_by_name(core_->publisher, "get-stats", nullptr, promiseFor(core_, 0, onPublisherStats));
}

void LiveKitMedia::applyLossEstimate(int percent)
{
    if (!core_ || !core_->micPipeline)
        return;
    if (GstElement* encoder = gst_bin_get_by_name(GST_BIN(core_->micPipeline), kEncoderName)) {
        g_object_set(encoder, "packet-loss-percentage", percent, nullptr);
        gst_object_unref(encoder);
    }
}

std::uint64_t LiveKitMedia::packetsReceived(Peer peer) const
{
    return core_ ? core_->packetsIn[peer == Peer::Publisher ? 0 : 1].load() : 0;
}

void LiveKitMedia::startCamera(const QString& device, const QString& testPattern, const CameraCaptureSettings& settings)
{
    if (!core_)
        return;
    cameraSettings_ = settings;
    std::weak_ptr<Core> weak = core_;
    CameraCapture::Events events;
    events.firstFrame = [weak] {
        if (auto core = weak.lock())
            core->post([](LiveKitMedia& media) { emit media.cameraReady(); });
    };
    events.failed = [weak](const QString& reason) {
        if (auto core = weak.lock())
            core->post([reason](LiveKitMedia& media) { emit media.cameraFailed(reason); });
    };
    QString error;
    if (!camera_.start(device, testPattern, settings, std::move(events), &error)) {
        QMetaObject::invokeMethod(
            this, [this, error] { emit cameraFailed(error); }, Qt::QueuedConnection);
        return;
    }
    if (videoSend_.source) {
        updateVideoSendBranch(videoSend_, settings);
        camera_.setTarget(videoSend_.source);
        // The receivers start again from a whole picture.
        requestKeyFrame(videoSend_);
    }
}

void LiveKitMedia::attachCamera(const QString& trackSid)
{
    if (!core_ || videoSend_.source)
        return;
    videoSend_ = addVideoSendBranch(core_->pipeline, core_->publisher, cameraSettings_, trackSid, core_->videoHook);
    camera_.setTarget(videoSend_.source);
    if (cameraLayers_)
        setVideoLayersReceived(videoSend_, *cameraLayers_);
    // webrtcbin may not ask again for a track added while an offer is under way.
    negotiatePublisher();
}

void LiveKitMedia::stopCamera() { camera_.stop(); }

bool LiveKitMedia::microphoneAttached() const { return core_ && core_->valve; }

void LiveKitMedia::setCameraLayersReceived(const QSet<int>& qualities)
{
    cameraLayers_ = qualities;
    setVideoLayersReceived(videoSend_, qualities);
}

void LiveKitMedia::pollKeyFrameRequests()
{
    if (!core_ || videoSend_.layers.empty() || keyFrameStatsPending_)
        return;
    keyFrameStatsPending_ = true;
    auto* weak = new std::weak_ptr<Core>(core_);
    GstPromise* promise = gst_promise_new_with_change_func(
        [](GstPromise* promise, gpointer data) {
            const auto core = static_cast<std::weak_ptr<Core>*>(data)->lock();
            const GstStructure* reply =
                gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(promise) : nullptr;
            auto counts = keyFrameRequestsOf(reply);
            if (core)
                core->post([counts = std::move(counts)](LiveKitMedia& media) {
                    media.keyFrameStatsPending_ = false;
                    for (const auto& [ssrc, count] : counts) {
                        quint32& answered = media.keyFrameRequests_[ssrc];
                        if (count > answered)
                            requestLayerKeyFrame(media.videoSend_, ssrc);
                        answered = count;
                    }
                });
        },
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<Core>*>(data); });
    g_signal_emit_by_name(core_->publisher, "get-stats", nullptr, promise);
    gst_promise_unref(promise);
}

std::pair<int, int> LiveKitMedia::videoStrains(const QString& trackSid) const
{
    const auto slot = core_ ? core_->existingVideoSlot(trackSid) : nullptr;
    if (!slot)
        return {};
    return {slot->strains(), slot->framesShown()};
}

LiveKitMedia::VideoDemand LiveKitMedia::videoDemand(const QString& trackSid) const
{
    const auto slot = core_ ? core_->existingVideoSlot(trackSid) : nullptr;
    if (!slot || !slot->wanted())
        return {};
    return {true, slot->askedSize()};
}

QImage LiveKitMedia::videoFrame(const QString& trackSid, QSize size) const
{
    const auto slot = core_ ? core_->existingVideoSlot(trackSid) : nullptr;
    return slot ? slot->frame(size) : QImage();
}

QSize LiveKitMedia::videoSize(const QString& trackSid) const
{
    const auto slot = core_ ? core_->existingVideoSlot(trackSid) : nullptr;
    return slot ? slot->sourceSize() : QSize();
}

QImage LiveKitMedia::cameraFrame(QSize size) const
{
    return camera_.running() ? camera_.preview()->frame(size) : QImage();
}

}  // namespace zorva
