#include "app/core/media_room/livekit/ice_transport_pads.h"

#include <algorithm>

#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
#pragma pop_macro("signals")

namespace zorva {

namespace {

// The ICE transport hands what it receives to the source element it names (libnice's), the first
// element a packet passes on its way into webrtcbin.
void addPadOf(GObject* dtls, std::vector<GstPad*>& pads)
{
    if (!dtls)
        return;
    GstWebRTCICETransport* ice = nullptr;
    g_object_get(dtls, "transport", &ice, nullptr);
    if (!ice)
        return;
    if (ice->src) {
        GstPad* pad = gst_element_get_static_pad(ice->src, "src");
        if (pad && std::find(pads.begin(), pads.end(), pad) == pads.end())
            pads.push_back(pad);
        else if (pad)
            gst_object_unref(pad);
    }
    gst_object_unref(ice);
}

}  // namespace

std::vector<GstPad*> receivedPacketPads(GstElement* webrtc)
{
    std::vector<GstPad*> pads;
    // A receiver and the data channels' transport each name their DTLS transport.
    const auto addTransportPadOf = [&pads](GObject* owner) {
        GObject* dtls = nullptr;
        g_object_get(owner, "transport", &dtls, nullptr);
        addPadOf(dtls, pads);
        if (dtls)
            g_object_unref(dtls);
    };
    GArray* transceivers = nullptr;
    g_signal_emit_by_name(webrtc, "get-transceivers", &transceivers);
    for (guint i = 0; transceivers && i < transceivers->len; ++i) {
        GstWebRTCRTPReceiver* receiver = nullptr;
        g_object_get(g_array_index(transceivers, GstWebRTCRTPTransceiver*, i), "receiver", &receiver, nullptr);
        if (!receiver)
            continue;
        addTransportPadOf(G_OBJECT(receiver));
        gst_object_unref(receiver);
    }
    if (transceivers)
        g_array_unref(transceivers);
    GObject* sctp = nullptr;
    g_object_get(webrtc, "sctp-transport", &sctp, nullptr);
    if (sctp) {
        addTransportPadOf(sctp);
        g_object_unref(sctp);
    }
    return pads;
}

}  // namespace zorva
