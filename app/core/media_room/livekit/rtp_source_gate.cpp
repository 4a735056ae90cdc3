#include "app/core/media_room/livekit/rtp_source_gate.h"

#include <QRegularExpression>
#include <QStringList>

#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#pragma pop_macro("signals")

namespace zorva {

namespace {

constexpr std::uint8_t kRtcpBye = 203;

std::uint32_t readSsrc(const std::uint8_t* data)
{
    return (std::uint32_t(data[0]) << 24) | (std::uint32_t(data[1]) << 16) | (std::uint32_t(data[2]) << 8)
        | std::uint32_t(data[3]);
}

struct GateProbe {
    std::shared_ptr<RtpSourceGate> gate;
    bool rtcp = false;

    bool passes(GstBuffer* buffer) const
    {
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
            return false;
        const bool pass = rtcp ? gate->passesRtcp(map.data, map.size) : gate->passesRtp(map.data, map.size);
        gst_buffer_unmap(buffer, &map);
        return pass;
    }
};

GstPadProbeReturn gatePackets(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    const auto* probe = static_cast<const GateProbe*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
        return probe->passes(GST_PAD_PROBE_INFO_BUFFER(info)) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
    GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    bool allPass = true;
    for (guint i = 0; i < gst_buffer_list_length(list) && allPass; ++i)
        allPass = probe->passes(gst_buffer_list_get(list, i));
    if (allPass)
        return GST_PAD_PROBE_OK;
    list = gst_buffer_list_make_writable(list);
    gst_buffer_list_foreach(
        list,
        [](GstBuffer** buffer, guint, gpointer user) -> gboolean {
            if (!static_cast<const GateProbe*>(user)->passes(*buffer))
                gst_clear_buffer(buffer);
            return TRUE;
        },
        data);
    GST_PAD_PROBE_INFO_DATA(info) = list;
    return gst_buffer_list_length(list) > 0 ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

void gatePad(GstPad* pad, const std::shared_ptr<RtpSourceGate>& gate)
{
    const gchar* name = GST_PAD_NAME(pad);
    const bool rtp = g_str_has_prefix(name, "recv_rtp_sink_");
    if (!rtp && !g_str_has_prefix(name, "recv_rtcp_sink_"))
        return;
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), gatePackets,
                      new GateProbe{gate, !rtp}, [](gpointer probe) { delete static_cast<GateProbe*>(probe); });
}

void onSessionPad(GstElement*, GstPad* pad, gpointer data)
{
    gatePad(pad, *static_cast<std::shared_ptr<RtpSourceGate>*>(data));
}

}  // namespace

std::set<std::uint32_t> RtpSourceGate::announcedSources(const QString& sdp)
{
    std::set<std::uint32_t> sources;
    static const QRegularExpression sourceLine(QStringLiteral("^a=ssrc:(\\d+) cname:"),
                                               QRegularExpression::MultilineOption);
    static const QRegularExpression mediaLine(QStringLiteral("^(audio|video) (\\d+)"));
    QString text = sdp;
    text.remove(QLatin1Char('\r'));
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
            if (ok && ssrc <= 0xFFFFFFFFull)
                sources.insert(std::uint32_t(ssrc));
        }
    }
    return sources;
}

void RtpSourceGate::admit(const std::set<std::uint32_t>& sources)
{
    std::lock_guard lock(mutex_);
    for (std::uint32_t ssrc : sources)
        admitted_.try_emplace(ssrc, false);
}

bool RtpSourceGate::passesRtp(const std::uint8_t* data, std::size_t size)
{
    if (size < 12 || (data[0] >> 6) != 2)
        return true;
    std::lock_guard lock(mutex_);
    const auto found = admitted_.find(readSsrc(data + 8));
    if (found == admitted_.end())
        return false;
    found->second = true;
    return true;
}

bool RtpSourceGate::passesRtcp(const std::uint8_t* data, std::size_t size) const
{
    std::lock_guard lock(mutex_);
    std::size_t offset = 0;
    while (offset + 8 <= size) {
        const std::uint8_t* packet = data + offset;
        if ((packet[0] >> 6) != 2)
            return true;
        if (packet[1] == kRtcpBye)
            return false;
        const std::uint32_t sender = readSsrc(packet + 4);
        // A source of 0 is no source: the session never notes it.
        if (sender != 0) {
            const auto found = admitted_.find(sender);
            if (found == admitted_.end() || !found->second)
                return false;
        }
        offset += (std::size_t((packet[2] << 8) | packet[3]) + 1) * 4;
    }
    return true;
}

void RtpSourceGate::install(GstElement* webrtc, std::shared_ptr<RtpSourceGate> gate)
{
    GstElement* sessions = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin");
    if (!sessions)
        return;
    GstIterator* pads = gst_element_iterate_sink_pads(sessions);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
        gatePad(GST_PAD(g_value_get_object(&item)), gate);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
    // webrtcbin's own handlers of these session signals do nothing but take the source out of its
    // table; a pad the source's packets make after that has no m-line. The table keeps what the
    // descriptions announced instead: the sources of a connection are few, and this server never
    // uses one again for another stream.
    for (const char* forget : {"on-bye-ssrc", "on-bye-timeout", "on-sender-timeout", "on-timeout"})
        g_signal_handlers_disconnect_matched(sessions, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                             g_signal_lookup(forget, G_OBJECT_TYPE(sessions)), 0, nullptr, nullptr,
                                             webrtc);
    g_signal_connect_data(
        sessions, "pad-added", G_CALLBACK(onSessionPad), new std::shared_ptr<RtpSourceGate>(std::move(gate)),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<RtpSourceGate>*>(data); }, GConnectFlags(0));
    gst_object_unref(sessions);
}

}  // namespace zorva
