#include "app/core/media_room/livekit/rtp_source_gate.h"

#include <QTest>

#include <vector>

#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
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

    // RTP passes once its source is admitted; a source's RTCP (every sender in a compound packet)
    // only after its first RTP packet, so that its session never holds it as a sender without RTP;
    // a goodbye never.
    void packetsPassInTheOrderWebrtcbinCanPlace()
    {
        RtpSourceGate gate;
        const auto early = rtp(1001);
        QVERIFY(!gate.passesRtp(early.data(), early.size()));
        gate.admit({1001, 2001});

        const auto report = rtcp(200, 1001, 6) + rtcp(202, 1001, 2);
        QVERIFY(!gate.passesRtcp(report.data(), report.size()));
        const auto first = rtp(1001);
        QVERIFY(gate.passesRtp(first.data(), first.size()));
        QVERIFY(gate.passesRtcp(report.data(), report.size()));

        const auto stranger = rtp(5555);
        QVERIFY(!gate.passesRtp(stranger.data(), stranger.size()));
        const auto strangerReport = rtcp(200, 5555, 6);
        QVERIFY(!gate.passesRtcp(strangerReport.data(), strangerReport.size()));
        // One unheard sender in a compound packet keeps the whole packet out.
        const auto mixed = rtcp(200, 1001, 6) + rtcp(202, 2001);
        QVERIFY(!gate.passesRtcp(mixed.data(), mixed.size()));
        const auto video = rtp(2001, 97);
        QVERIFY(gate.passesRtp(video.data(), video.size()));
        QVERIFY(gate.passesRtcp(mixed.data(), mixed.size()));

        // Admitting again (a later offer names the same sources) forgets nothing heard.
        gate.admit({1001});
        QVERIFY(gate.passesRtcp(report.data(), report.size()));

        // A goodbye never passes, even from a heard source: the source is left to time out.
        const auto bye = rtcp(203, 1001);
        QVERIFY(!gate.passesRtcp(bye.data(), bye.size()));
        const auto reportAndBye = rtcp(200, 1001, 6) + rtcp(203, 1001);
        QVERIFY(!gate.passesRtcp(reportAndBye.data(), reportAndBye.size()));
    }

    // On a real webrtcbin: its own handlers that take sources out of its table are gone, and the
    // gate sits on the RTP and RTCP inputs of a session as webrtcbin makes them.
    void installsOnWebrtcbin()
    {
        gst_init(nullptr, nullptr);
        GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
        if (!webrtc)
            QSKIP("GStreamer has no webrtcbin");
        gst_object_ref_sink(webrtc);
        GstElement* sessions = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin");
        QVERIFY(sessions);
        const auto handlers = [&](const char* name) {
            return g_signal_handler_find(sessions, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                         g_signal_lookup(name, G_OBJECT_TYPE(sessions)), 0, nullptr, nullptr, webrtc);
        };
        const char* const forgetting[] = {"on-bye-ssrc", "on-bye-timeout", "on-sender-timeout", "on-timeout"};
        for (const char* name : forgetting)
            QVERIFY2(handlers(name) != 0, name);
        RtpSourceGate::install(webrtc, std::make_shared<RtpSourceGate>());
        for (const char* name : forgetting)
            QVERIFY2(handlers(name) == 0, name);
        QVERIFY(handlers("on-new-ssrc") != 0);

        GstPad* rtp = gst_element_request_pad_simple(sessions, "recv_rtp_sink_0");
        QVERIFY(rtp);
        QVERIFY(rtp->num_probes > 0);
        gst_element_release_request_pad(sessions, rtp);
        gst_object_unref(rtp);
        gst_object_unref(sessions);
        gst_object_unref(webrtc);
    }

    // What names no source is the session's to refuse, never a reason to stall a stream here.
    void packetsThatNameNoSourcePass()
    {
        RtpSourceGate gate;
        const std::vector<std::uint8_t> tiny{0x80, 111, 0, 1};
        QVERIFY(gate.passesRtp(tiny.data(), tiny.size()));
        auto otherVersion = rtp(5555);
        otherVersion[0] = 0x40;
        QVERIFY(gate.passesRtp(otherVersion.data(), otherVersion.size()));
        const auto noSender = rtcp(201, 0);
        QVERIFY(gate.passesRtcp(noSender.data(), noSender.size()));
    }
};

QTEST_GUILESS_MAIN(RtpSourceGateTest)
#include "rtp_source_gate_test.moc"
