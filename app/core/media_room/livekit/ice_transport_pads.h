#pragma once

#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace zorva {

// The pads where what the ICE transports of `webrtc` (webrtcbin) receive leaves them, before any
// part of webrtcbin sees it: the transports under its transceivers' and its data channels' DTLS
// transports, each once, reached through their public objects only. A transport exists once a
// description that names it is applied (for the answerer: its own answer). The caller unrefs each pad.
std::vector<GstPad*> receivedPacketPads(GstElement* webrtc);

}  // namespace zorva
