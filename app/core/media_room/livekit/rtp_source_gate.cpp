/*
 * Filters packets with pad probes in two places that share one gate. Probes on the pads where the
 * ICE transports deliver packets ask the gate about each one and drop what it refuses. A probe on
 * each source pad the element adds reads the SSRC of the first RTP packet there and marks that
 * source placed, which opens the gate to its RTCP. Handler and probes each own a heap-allocated
 * shared pointer, so the gate outlives the caller's own reference, and a mutex guards the table
 * they share.
 */
#include "app/core/media_room/livekit/rtp_source_gate.h"

#include "app/core/media_room/livekit/ice_transport_pads.h"

#include <QRegularExpression>
#include <QStringList>

#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#pragma pop_macro("signals")

namespace zorva {

namespace {

std::uint32_t readSsrc(const std::uint8_t* data)
{
    // Network byte order, highest byte first: 00 00 03 E9 reads as 1001.
    return (std::uint32_t(data[0]) << 24) | (std::uint32_t(data[1]) << 16) | (std::uint32_t(data[2]) << 8)
        | std::uint32_t(data[3]);
}

bool isRtpVersion2(const std::uint8_t* data) { return (data[0] >> 6) == 2; }

// RTP and RTCP share the port: RTCP's packet types 192-223 sit where RTP has its marker bit and
// payload types 64-95, which nobody gives media.
bool isRtcp(const std::uint8_t* data) { return data[1] >= 192 && data[1] <= 223; }

using GatePointer = std::shared_ptr<RtpSourceGate>;

bool bufferPasses(RtpSourceGate& gate, GstBuffer* buffer)
{
    GstMapInfo map;
    // A buffer that can't be read is let through unjudged.
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return true;
    const bool pass = gate.passes(map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    return pass;
}

GstPadProbeReturn gatePackets(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    RtpSourceGate& gate = **static_cast<GatePointer*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
        return bufferPasses(gate, GST_PAD_PROBE_INFO_BUFFER(info)) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
    GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    // The first pass only reads and stops at the first refusal, so a list with nothing to drop
    // goes on as it came, without being made writable.
    bool allPass = true;
    for (guint i = 0; i < gst_buffer_list_length(list) && allPass; ++i)
        allPass = bufferPasses(gate, gst_buffer_list_get(list, i));
    if (allPass)
        return GST_PAD_PROBE_OK;
    // This call takes over the reference to the list and may return a copy, so the probe info must
    // be pointed at the result below; otherwise the pad would go on with a list it no longer owns.
    list = gst_buffer_list_make_writable(list);
    gst_buffer_list_foreach(
        list,
        [](GstBuffer** buffer, guint, gpointer user) -> gboolean {
            // Clearing the pointer inside the foreach releases the buffer and takes it out of the
            // list.
            if (!bufferPasses(**static_cast<GatePointer*>(user), *buffer))
                gst_clear_buffer(buffer);
            return TRUE;
        },
        data);
    GST_PAD_PROBE_INFO_DATA(info) = list;
    return gst_buffer_list_length(list) > 0 ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

void freeGate(gpointer data) { delete static_cast<GatePointer*>(data); }

// The first packet out of a pad of webrtcbin names the source the pad was made for.
GstPadProbeReturn notePlaced(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstBuffer* buffer = nullptr;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
        buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info); list && gst_buffer_list_length(list) > 0)
        buffer = gst_buffer_list_get(list, 0);
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_PAD_PROBE_OK;
    // The fixed RTP header is 12 bytes, with the SSRC in bytes 8 to 11.
    const bool rtp = map.size >= 12 && isRtpVersion2(map.data);
    if (rtp)
        (*static_cast<GatePointer*>(data))->placed(readSsrc(map.data + 8));
    gst_buffer_unmap(buffer, &map);
    // One RTP packet is enough, so the probe then removes itself; until one comes it stays and
    // lets everything pass.
    return rtp ? GST_PAD_PROBE_REMOVE : GST_PAD_PROBE_OK;
}

void onPadAdded(GstElement*, GstPad* pad, gpointer data)
{
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    // Each probe gets a shared pointer of its own, which `freeGate` deletes when the probe goes,
    // so removing one leaves the others' intact.
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), notePlaced,
                      new GatePointer(*static_cast<GatePointer*>(data)), freeGate);
}

constexpr const char* kGuardedMark = "zorva-rtp-source-gate";

}  // namespace

std::set<std::uint32_t> RtpSourceGate::announcedSources(const QString& sdp)
{
    std::set<std::uint32_t> sources;
    // Multiline mode lets ^ match at each line of a section. Asking for cname skips the other
    // attributes of an SSRC, such as msid.
    static const QRegularExpression sourceLine(QStringLiteral("^a=ssrc:(\\d+) cname:"),
                                               QRegularExpression::MultilineOption);
    static const QRegularExpression mediaLine(QStringLiteral("^(audio|video) (\\d+)"));
    QString text = sdp;
    text.remove(QLatin1Char('\r'));
    // The split eats the "m=", so a section begins with its media name, as in "audio 9
    // UDP/TLS/RTP/SAVPF 111", which is what `mediaLine` matches from its start.
    const QStringList sections = text.split(QStringLiteral("\nm="));
    // The first part is the session's, before any m-section.
    for (qsizetype i = 1; i < sections.size(); ++i) {
        const auto media = mediaLine.match(sections[i]);
        if (!media.hasMatch() || media.captured(2) == QLatin1String("0"))
            continue;
        auto it = sourceLine.globalMatch(sections[i]);
        while (it.hasNext()) {
            bool ok = false;
            const qulonglong ssrc = it.next().captured(1).toULongLong(&ok);
            // An SSRC has 32 bits: 4294967295 is kept, while 99999999999 parses as a 64-bit number
            // but is ignored.
            if (ok && ssrc <= 0xFFFFFFFFull)
                sources.insert(std::uint32_t(ssrc));
        }
    }
    return sources;
}

void RtpSourceGate::admit(const std::set<std::uint32_t>& sources)
{
    std::lock_guard lock(mutex_);
    // `try_emplace` leaves an existing entry alone, so a source already placed stays placed when a
    // later description names it again. No entry is ever taken out.
    for (std::uint32_t ssrc : sources)
        admitted_.try_emplace(ssrc, false);
}

void RtpSourceGate::placed(std::uint32_t ssrc)
{
    std::lock_guard lock(mutex_);
    // This also inserts a source that was never admitted, so its RTP passes from then on too.
    admitted_[ssrc] = true;
}

bool RtpSourceGate::passes(const std::uint8_t* data, std::size_t size)
{
    // Eight bytes are the least that hold an RTCP sender, in bytes 4 to 7. A DTLS handshake begins
    // with 22, whose top two bits are 0, so it leaves here.
    if (size < 8 || !isRtpVersion2(data))
        return true;
    return isRtcp(data) ? passesRtcp(data, size) : passesRtp(data, size);
}

bool RtpSourceGate::passesRtp(const std::uint8_t* data, std::size_t size) const
{
    // Checked again because this method can be called directly, and because an RTP SSRC ends at
    // byte 12, past the eight `passes` asks for.
    if (size < 12 || !isRtpVersion2(data))
        return true;
    std::lock_guard lock(mutex_);
    return admitted_.count(readSsrc(data + 8)) > 0;
}

bool RtpSourceGate::passesRtcp(const std::uint8_t* data, std::size_t size) const
{
    if (size < 8 || !isRtpVersion2(data))
        return true;
    const std::uint32_t sender = readSsrc(data + 4);
    // A sender of 0 is no source: the session never notes it.
    if (sender == 0)
        return true;
    std::lock_guard lock(mutex_);
    const auto found = admitted_.find(sender);
    // A report or goodbye before the pad is made would take the source out of webrtcbin's table;
    // after it, a goodbye only ends the source, as it should.
    return found != admitted_.end() && found->second;
}

void RtpSourceGate::install(GstElement* webrtc, std::shared_ptr<RtpSourceGate> gate)
{
    // The closure owns this shared pointer and deletes it when the handler is disconnected, at the
    // latest with the element.
    g_signal_connect_data(
        webrtc, "pad-added", G_CALLBACK(onPadAdded), new GatePointer(std::move(gate)),
        [](gpointer data, GClosure*) { freeGate(data); }, GConnectFlags(0));
}

void RtpSourceGate::guardTransports(GstElement* webrtc, const std::shared_ptr<RtpSourceGate>& gate)
{
    for (GstPad* pad : receivedPacketPads(webrtc)) {
        // The mark lives on the pad itself, so repeated calls add no second probe, and a new
        // transport's pad, which has no mark, is still picked up.
        if (!g_object_get_data(G_OBJECT(pad), kGuardedMark)) {
            g_object_set_data(G_OBJECT(pad), kGuardedMark, GINT_TO_POINTER(1));
            gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                              gatePackets, new GatePointer(gate), freeGate);
        }
        // The pads arrive with a reference each, released here whether or not the pad was already
        // guarded.
        gst_object_unref(pad);
    }
}

}  // namespace zorva
