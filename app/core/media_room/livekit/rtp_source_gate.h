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
// counts it as a sender gone quiet, hears its goodbye (RTCP BYE) or times it out. A source that is
// missing then is placed on the bundle's m-line, which in a room's subscriber connection is the data
// channel's: webrtcbin finds no transceiver there and dereferences null on its streaming thread.
// Three orders of events lead there:
// - packets of a source before the description that announces it is applied (the source is then
//   noted without an m-line, and a later description does not correct the note);
// - a sender report before the source's first RTP packet: the report makes the source a sender that
//   has never sent RTP, the session times it out at its next check, and the source leaves the table
//   before its first pad is made;
// - a goodbye while the first packets still wait in the jitter buffer: the source leaves the table
//   at once, and the pad those packets make a moment later has no m-line.
// Once a source's pad is made, webrtcbin never looks the source up again (its sessions keep their
// pads), so what may take it out of the table is harmless from then on.
//
// The gate sits where the packets leave the ICE transport, before webrtcbin: the RTP of a source
// passes once its description is applied, and RTCP that speaks for a source only once the source's
// pad is made. Packets there are still SRTP and SRTCP: an RTP header is readable, of an RTCP compound
// packet only the first packet's header and sender (the rest is encrypted), so a compound packet is
// judged by its first packet, as a server sends each source's reports in packets of their own.
class RtpSourceGate {
public:
    // The SSRCs the SDP announces (a=ssrc:<n> cname:<...>) under its audio and video m-sections
    // that are not refused (port 0).
    static std::set<std::uint32_t> announcedSources(const QString& sdp);

    // Lets the sources in from now on; called once webrtcbin has applied the description naming them.
    void admit(const std::set<std::uint32_t>& sources);
    // webrtcbin made the pad of the source (its first packet left on it).
    void placed(std::uint32_t ssrc);

    // Whether one packet from the network may go on to webrtcbin: RTP by its source, RTCP by the
    // sender of its first packet; anything else (DTLS, a packet too short or of another version than 2)
    // is webrtcbin's own to judge.
    bool passes(const std::uint8_t* data, std::size_t size);
    bool passesRtp(const std::uint8_t* data, std::size_t size) const;
    bool passesRtcp(const std::uint8_t* data, std::size_t size) const;

    // Watches `webrtc` (webrtcbin) for the pads it makes, so the gate learns which sources are placed.
    // Call before the element carries media.
    static void install(GstElement* webrtc, std::shared_ptr<RtpSourceGate> gate);
    // Puts `gate` on what the ICE transports of `webrtc` receive, those of its transceivers and of its
    // data channels, through their public objects; each transport once. Call after every remote
    // description is applied (a description may bring the first transport), before the answer leaves.
    static void guardTransports(GstElement* webrtc, const std::shared_ptr<RtpSourceGate>& gate);

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::uint32_t, bool> admitted_;  // SSRC -> its pad is made
};

}  // namespace zorva
