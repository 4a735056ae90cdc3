#include "app/core/media_room/livekit/rtp_source_gate.h"

#include <QTest>

#include <vector>

#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
#pragma pop_macro("signals")

using namespace zorva;

namespace {

using Sources = std::set<std::uint32_t>;

std::vector<std::uint8_t> rtp(std::uint32_t ssrc, std::uint8_t payloadType = 111)
{
    std::vector<std::uint8_t> packet{0x80, payloadType, 0x00, 0x01, 0, 0, 0, 0};
    for (int shift = 24; shift >= 0; shift -= 8)
        packet.push_back(std::uint8_t(ssrc >> shift));
    packet.insert(packet.end(), {0xde, 0xad});
    return packet;
}

// One RTCP packet of `type` (200 SR, 202 SDES, 203 BYE...) from `sender`, `words` 32-bit words
// after its header word.
std::vector<std::uint8_t> rtcp(std::uint8_t type, std::uint32_t sender, int words = 1)
{
    std::vector<std::uint8_t> packet{0x81, type, std::uint8_t(words >> 8), std::uint8_t(words)};
    for (int shift = 24; shift >= 0; shift -= 8)
        packet.push_back(std::uint8_t(sender >> shift));
    packet.resize(4 * (words + 1), 0);
    return packet;
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const char* const kOffer =
    "v=0\r\no=- 1 2 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1 2 3\r\n"
    "m=application 9 DTLS/SCTP 5000\r\na=mid:0\r\na=ssrc:77 cname:data\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:1\r\na=sendonly\r\na=ssrc:1001 cname:sfu\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 97 98\r\na=mid:2\r\na=inactive\r\na=ssrc-group:FID 2001 2002\r\n"
    "a=ssrc:2001 cname:sfu\r\na=ssrc:2002 cname:sfu\r\na=ssrc:2003 msid:no-cname\r\n"
    "m=audio 0 UDP/TLS/RTP/SAVPF 111\r\na=mid:3\r\na=ssrc:3001 cname:sfu\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 97\r\na=mid:4\r\na=ssrc:4294967295 cname:sfu\r\n";

}  // namespace

class RtpSourceGateTest : public QObject {
    Q_OBJECT
private slots:
    // Only the sources webrtcbin itself places: those with a cname under audio and video m-sections
    // still in use; a data channel's section or a refused one (port 0) places nothing.
    void announcedSourcesAreThoseWebrtcbinPlaces()
    {
        QCOMPARE(RtpSourceGate::announcedSources(QString::fromLatin1(kOffer)),
                 (Sources{1001, 2001, 2002, 4294967295u}));
        QString unixLines = QString::fromLatin1(kOffer);
        unixLines.remove(QLatin1Char('\r'));
        QCOMPARE(RtpSourceGate::announcedSources(unixLines), (Sources{1001, 2001, 2002, 4294967295u}));
        QCOMPARE(RtpSourceGate::announcedSources(QStringLiteral("v=0\r\na=ssrc:5 cname:x\r\n")), Sources{});
        QCOMPARE(RtpSourceGate::announcedSources(QStringLiteral("v=0\r\nm=audio 9 RTP/AVP 0\r\na=ssrc:99999999999 "
                                                                "cname:x\r\n")),
                 Sources{});
    }

    // RTP passes once its source is admitted; what speaks for a source in RTCP (reports and
    // goodbyes) only once webrtcbin has made the source's pad, judged by a compound packet's first
    // packet, the only one SRTCP leaves readable.
    void packetsPassInTheOrderWebrtcbinCanPlace()
    {
        RtpSourceGate gate;
        const auto early = rtp(1001);
        QVERIFY(!gate.passes(early.data(), early.size()));
        gate.admit({1001, 2001});

        const auto report = rtcp(200, 1001, 6) + rtcp(202, 1001, 2);
        const auto bye = rtcp(203, 1001);
        const auto first = rtp(1001);
        QVERIFY(gate.passes(first.data(), first.size()));
        QVERIFY(!gate.passes(report.data(), report.size()));
        QVERIFY(!gate.passes(bye.data(), bye.size()));
        gate.placed(1001);
        QVERIFY(gate.passes(report.data(), report.size()));
        QVERIFY(gate.passes(bye.data(), bye.size()));

        const auto stranger = rtp(5555);
        QVERIFY(!gate.passes(stranger.data(), stranger.size()));
        const auto strangerReport = rtcp(200, 5555, 6);
        QVERIFY(!gate.passes(strangerReport.data(), strangerReport.size()));
        // The rest of a compound packet is encrypted: its first packet decides.
        const auto unplacedFirst = rtcp(200, 2001, 6) + rtcp(202, 1001);
        QVERIFY(!gate.passes(unplacedFirst.data(), unplacedFirst.size()));
        const auto video = rtp(2001, 97);
        QVERIFY(gate.passes(video.data(), video.size()));
        QVERIFY(!gate.passes(unplacedFirst.data(), unplacedFirst.size()));
        gate.placed(2001);
        QVERIFY(gate.passes(unplacedFirst.data(), unplacedFirst.size()));

        // Admitting again (a later offer names the same sources) forgets no pad.
        gate.admit({1001});
        QVERIFY(gate.passes(report.data(), report.size()));
    }

    // On a real webrtcbin, through its public objects only: once an offer is applied, what its
    // bundle's ICE transport receives passes the gate first, the transport guarded once however
    // often the descriptions come.
    void guardsWhatTheIceTransportReceives()
    {
        gst_init(nullptr, nullptr);
        GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
        if (!webrtc)
            QSKIP("GStreamer has no webrtcbin");
        GstElement* pipeline = gst_pipeline_new(nullptr);
        gst_bin_add(GST_BIN(pipeline), webrtc);
        QVERIFY(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);
        auto gate = std::make_shared<RtpSourceGate>();
        RtpSourceGate::install(webrtc, gate);

        const QByteArray offer =
            "v=0\r\no=- 1 2 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
            "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=sendonly\r\n"
            "a=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\na=fingerprint:sha-256 "
            "00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:"
            "00:00:00\r\na=setup:actpass\r\na=rtcp-mux\r\na=rtpmap:111 opus/48000/2\r\n"
            "a=ssrc:1001 cname:sfu\r\n";
        // What a subscriber connection does with an offer: applies it, answers, applies the answer.
        const auto settle = [](GstPromise* promise, const char* field) {
            GstWebRTCSessionDescription* description = nullptr;
            const GstStructure* reply =
                gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(promise) : nullptr;
            if (field && reply)
                gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
            const bool failed = reply && gst_structure_has_field(reply, "error");
            gst_promise_unref(promise);
            return std::make_pair(!failed, description);
        };
        const auto apply = [&] {
            GstSDPMessage* message = nullptr;
            gst_sdp_message_new_from_text(offer.constData(), &message);
            GstWebRTCSessionDescription* description =
                gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, message);
            GstPromise* promise = gst_promise_new();
            g_signal_emit_by_name(webrtc, "set-remote-description", description, promise);
            gst_webrtc_session_description_free(description);
            if (!settle(promise, nullptr).first)
                return false;
            promise = gst_promise_new();
            g_signal_emit_by_name(webrtc, "create-answer", nullptr, promise);
            auto [answered, answer] = settle(promise, "answer");
            if (!answered || !answer)
                return false;
            promise = gst_promise_new();
            g_signal_emit_by_name(webrtc, "set-local-description", answer, promise);
            gst_webrtc_session_description_free(answer);
            if (!settle(promise, nullptr).first)
                return false;
            RtpSourceGate::guardTransports(webrtc, gate);
            return true;
        };
        QVERIFY(apply());
        GArray* transceivers = nullptr;
        g_signal_emit_by_name(webrtc, "get-transceivers", &transceivers);
        QVERIFY(transceivers);
        QCOMPARE(transceivers->len, 1u);
        GstWebRTCRTPReceiver* receiver = nullptr;
        g_object_get(g_array_index(transceivers, GstWebRTCRTPTransceiver*, 0), "receiver", &receiver, nullptr);
        g_array_unref(transceivers);
        QVERIFY(receiver);
        GstWebRTCDTLSTransport* dtls = nullptr;
        g_object_get(receiver, "transport", &dtls, nullptr);
        QVERIFY(dtls);
        GstWebRTCICETransport* ice = nullptr;
        g_object_get(dtls, "transport", &ice, nullptr);
        QVERIFY(ice && ice->src);
        GstPad* received = gst_element_get_static_pad(ice->src, "src");
        QVERIFY(received);
        const auto probes = received->num_probes;
        QVERIFY(probes > 0);
        QVERIFY(apply());
        QCOMPARE(received->num_probes, probes);

        gst_object_unref(received);
        gst_object_unref(ice);
        gst_object_unref(dtls);
        gst_object_unref(receiver);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }

    // What names no source is the session's to refuse, never a reason to stall a stream here.
    void packetsThatNameNoSourcePass()
    {
        RtpSourceGate gate;
        const std::vector<std::uint8_t> tiny{0x80, 111, 0, 1};
        QVERIFY(gate.passes(tiny.data(), tiny.size()));
        auto otherVersion = rtp(5555);
        otherVersion[0] = 0x40;
        QVERIFY(gate.passes(otherVersion.data(), otherVersion.size()));
        const auto noSender = rtcp(201, 0);
        QVERIFY(gate.passes(noSender.data(), noSender.size()));
        // A DTLS record (content type 22, a handshake) is webrtcbin's.
        const std::vector<std::uint8_t> handshake{22, 0xfe, 0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        QVERIFY(gate.passes(handshake.data(), handshake.size()));
    }
};

QTEST_GUILESS_MAIN(RtpSourceGateTest)
#include "rtp_source_gate_test.moc"
