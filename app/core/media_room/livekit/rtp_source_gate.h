#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

typedef struct _GstElement GstElement;

namespace zorva {

// Keeps a receiving webrtcbin from hearing of an RTP source before it can place the source's stream.
//
// GStreamer 1.22's webrtcbin finds the transceiver of a received stream, when its first RTP packet
// makes a pad, only in its table of sources. The table is filled from the a=ssrc lines of the remote
// descriptions (the mid header extension is not read), and loses a source when its RTP session
// counts it as a sender gone quiet. A source that is missing then is placed on the bundle's m-line,
// which in a room's subscriber connection is the data channel's: webrtcbin finds no transceiver
// there and dereferences null on its streaming thread. Two orders of events lead there:
// - packets of a source before the description that announces it is applied (the source is then
//   noted without an m-line, and a later description does not correct the note);
// - a sender report before the source's first RTP packet: the report makes the source a sender that
//   has never sent RTP, the session times it out at its next check, and the source leaves the table
//   before its first pad is made;
// - a goodbye (RTCP BYE) while the first packets still wait in the jitter buffer: the source leaves
//   the table at once, and the pad those packets make a moment later has no m-line (a server closes
//   a connection, or ends a subscription, just after it began).
// So the packets of a source pass only once its description is applied, its RTCP only once its first
// RTP packet has passed, and no goodbye passes: a source that ends is left to time out, long after
// its pad was made.
class RtpSourceGate {
public:
    // The SSRCs the SDP announces (a=ssrc:<n> cname:<...>) under its audio and video m-sections
    // that are not refused (port 0).
    static std::set<std::uint32_t> announcedSources(const QString& sdp);

    // Lets the sources in from now on; called once webrtcbin has applied the description naming them.
    void admit(const std::set<std::uint32_t>& sources);

    // Whether one RTP packet may pass (its source noted as heard when it does), or one compound
    // RTCP packet (every sender SSRC in it heard, and no goodbye in it). Packets too short or of another version than 2
    // are let through: the session drops them itself.
    bool passesRtp(const std::uint8_t* data, std::size_t size);
    bool passesRtcp(const std::uint8_t* data, std::size_t size) const;

    // Puts `gate` on the RTP and RTCP inputs of every RTP session of `webrtc` (webrtcbin), present
    // and future, and keeps webrtcbin from taking a source out of its table when the source ends or
    // goes quiet (a stream whose first packets wait long in the jitter buffer would lose its m-line
    // too). Call before the element carries media; the probes hold the gate.
    static void install(GstElement* webrtc, std::shared_ptr<RtpSourceGate> gate);

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::uint32_t, bool> admitted_;  // SSRC -> its RTP has passed
};

}  // namespace zorva
