"""Simulcast in the room server: a publisher sends its camera in up to three layers (RTP streams
named by the RID header extension, "q", "h" and "f" for LOW, MEDIUM and HIGH), and each subscriber
is forwarded one of them, the one that fits the size it draws the track at (its track settings), or
HIGH when it never said. A subscriber moves to another layer only on a key frame of that layer, which
the server asks the publisher for, so the picture it decodes never breaks. The publisher hears which
layers somebody receives (subscribed-quality updates) and need not encode the others.
"""

import time

from .pb import livekit_models_pb2 as models
from .pb import livekit_rtc_pb2 as rtc

QUALITY_OF_RID = {"q": models.LOW, "h": models.MEDIUM, "f": models.HIGH}
RID_OF_QUALITY = {quality: rid for rid, quality in QUALITY_OF_RID.items()}
QUALITIES = (models.LOW, models.MEDIUM, models.HIGH)
# A layer whose last packet is older than this is paused (its publisher stopped encoding it).
LAYER_QUIET_SECONDS = 1.0
# Between two key-frame requests for a subscriber waiting to move to a layer.
KEYFRAME_REQUEST_GAP_SECONDS = 0.5


def vp8_frame_start(payload):
    """Whether an RTP payload of VP8 (RFC 7741) begins a frame."""
    return len(payload) >= 1 and bool(payload[0] & 0x10) and not payload[0] & 0x07


def vp8_keyframe_start(payload):
    """Whether an RTP payload of VP8 (RFC 7741) begins a key frame. The payload header stays in clear
    in a frame sealed end to end, so this holds for encrypted tracks too."""
    if len(payload) < 1:
        return False
    if not vp8_frame_start(payload):
        return False
    first = payload[0]
    at = 1
    if first & 0x80:
        if len(payload) < 2:
            return False
        extension = payload[1]
        at = 2
        if extension & 0x80:
            if len(payload) <= at:
                return False
            at += 2 if payload[at] & 0x80 else 1
        if extension & 0x40:
            at += 1
        if extension & 0x30:
            at += 1
    return len(payload) > at and not payload[at] & 0x01


def quality_for(layers, width, height, quality):
    """The quality a subscriber drawing at width x height receives: the smallest layer at least that
    large, else the largest; by the named quality when it gives no size."""
    if not width and not height:
        return quality if quality in QUALITIES else models.HIGH
    ranked = sorted((layer for layer in layers if layer.quality in QUALITIES), key=lambda l: l.quality)
    for layer in ranked:
        if layer.width >= width and layer.height >= height:
            return layer.quality
    return ranked[-1].quality if ranked else models.HIGH


class Layers:
    """The layers of one published video track as they arrive."""

    def __init__(self):
        self.rid_of_ssrc = {}
        self.ssrc_of_rid = {}
        self.packets = {}
        self.last_seen = {}
        self.recent = {}  # RID -> the last packets ending a frame, as they came, for tests

    def rid_of(self, packet):
        """The layer a packet belongs to, None for a track sent in one stream without RIDs."""
        rid = packet.extensions.rtp_stream_id
        if rid:
            self.rid_of_ssrc[packet.ssrc] = rid
            self.ssrc_of_rid[rid] = packet.ssrc
        else:
            rid = self.rid_of_ssrc.get(packet.ssrc)
        if rid is not None:
            self.packets[rid] = self.packets.get(rid, 0) + 1
            self.last_seen[rid] = time.monotonic()
        return rid

    def flowing(self, now):
        return {rid for rid, at in self.last_seen.items() if now - at < LAYER_QUIET_SECONDS}

    def target(self, quality, now):
        """The RID to forward for a wanted quality: its own layer while it flows, else the nearest
        flowing one below, else above (a layer the publisher paused comes back after its update)."""
        flowing = self.flowing(now)
        wanted = RID_OF_QUALITY.get(quality, "f")
        if wanted in flowing or not flowing:
            return wanted
        below = [q for q in QUALITIES if q < quality and RID_OF_QUALITY[q] in flowing]
        above = [q for q in QUALITIES if q > quality and RID_OF_QUALITY[q] in flowing]
        return RID_OF_QUALITY[below[-1] if below else above[0]]


class LayerChoice:
    """What one subscriber receives of one simulcast track."""

    def __init__(self):
        self.quality = models.HIGH
        self.current = None  # the RID forwarded now
        self.asked_at = 0.0

    def settle(self, settings, layers):
        self.quality = quality_for(layers, settings.width, settings.height, settings.quality)

    def admits(self, layers, rid, packet, request_keyframe):
        """Whether a packet of layer `rid` goes to this subscriber; moves to the wanted layer at its
        key frame."""
        now = time.monotonic()
        target = layers.target(self.quality, now)
        if self.current != target:
            if rid == target and vp8_keyframe_start(packet.payload):
                self.current = target
            elif now - self.asked_at >= KEYFRAME_REQUEST_GAP_SECONDS:
                self.asked_at = now
                request_keyframe(target)
        return rid == self.current


def subscribed_qualities(up):
    """The qualities somebody receives of a track, for its publisher."""
    wanted = {down.layer.quality for down in up.down.values() if not down.disabled}
    return frozenset(wanted)


def quality_update(up, wanted):
    qualities = [rtc.SubscribedQuality(quality=q, enabled=q in wanted) for q in QUALITIES]
    codec = (up.info.mime_type or "video/vp8").split("/")[-1]
    return rtc.SubscribedQualityUpdate(track_sid=up.sid, subscribed_qualities=qualities,
                                       subscribed_codecs=[rtc.SubscribedCodec(codec=codec, qualities=qualities)])


def _sections(sdp):
    """An SDP's session part and its media sections, each a list of lines."""
    parts = [[]]
    for line in sdp.replace("\r\n", "\n").split("\n"):
        if line.startswith("m="):
            parts.append([])
        if line:
            parts[-1].append(line)
    return parts[0], parts[1:]


def _mid(section):
    return next((line[len("a=mid:"):] for line in section if line.startswith("a=mid:")), None)


def accept_simulcast(offer, answer):
    """The answer with each of the offer's simulcast sections taken as offered: its RIDs received.
    A WebRTC publisher sends its layers only when the answer says so; aiortc's answer says nothing."""
    _, offered = _sections(offer)
    layers = {}
    for section in offered:
        simulcast = next((line for line in section if line.startswith("a=simulcast:send ")), None)
        if simulcast is None:
            continue
        rids = [line.split()[0][len("a=rid:"):] for line in section
                if line.startswith("a=rid:") and line.split()[1:2] == ["send"]]
        layers[_mid(section)] = (rids, simulcast[len("a=simulcast:send "):])
    if not layers:
        return answer
    head, sections = _sections(answer)
    for section in sections:
        offered_layers = layers.get(_mid(section))
        if offered_layers is None:
            continue
        rids, order = offered_layers
        section.extend(f"a=rid:{rid} recv" for rid in rids)
        section.append(f"a=simulcast:recv {order}")
    return "\r\n".join(head + [line for section in sections for line in section]) + "\r\n"
