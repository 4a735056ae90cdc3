"""The media side of the room server, over aiortc: a participant's two peer connections, and RTP
forwarded from a publisher's receiver to each subscriber's sender as it came, payload untouched
(never decoded, so frames sealed end to end pass as they are).

aiortc receives and sends through its own RTCRtpReceiver and RTCRtpSender; the two classes below
take their place in the peer connections this server makes. The receiver hands every packet to the
room before aiortc's own bookkeeping (receiver reports, NACKs) and never starts a decoder; the sender
has no track and writes the packets the room gives it, under its own SSRC, payload type and header
extension ids, keeping the counters its sender reports carry. The attributes reached by their
mangled names are aiortc 1.4's (Debian 12)."""

import asyncio
import itertools
import json
import logging
import struct

import aioice.ice
from aiortc import RTCConfiguration, RTCPeerConnection, RTCSessionDescription, clock
from aiortc import rtcpeerconnection as _pc_module
from aiortc.codecs import CODECS, HEADER_EXTENSIONS
from aiortc.rtcrtpparameters import RTCRtpCodecParameters, RTCRtpHeaderExtensionParameters
from aiortc.rtcrtpreceiver import RTCRtpReceiver
from aiortc.rtcrtpsender import RTP_HISTORY_SIZE, RTCRtpSender
from aiortc.rtp import RtcpPsfbPacket, RtpPacket
from aiortc.sdp import candidate_from_sdp

log = logging.getLogger("devserver.livekit")

# Only loopback is ever offered: the server takes no traffic from, and sends none to, any other
# address of the machine.
aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"] if use_ipv4 else []


# Redundant audio (RFC 2198) is taken from a publisher that offers it; subscribers get the primary
# Opus frames. Last in the list, so the server's own offers keep Opus first.
RED_MIME = "audio/red"
if not any(c.mimeType.lower() == RED_MIME for c in CODECS["audio"]):
    CODECS["audio"].append(RTCRtpCodecParameters(mimeType="audio/red", clockRate=48000, channels=2, payloadType=63))


def red_primary(payload):
    """(payload type, data, redundant blocks) of a RED payload's primary block, or None for a
    malformed one."""
    offset = 0
    redundant = 0
    blocks = 0
    while True:
        if offset >= len(payload):
            return None
        header = payload[offset]
        if not header & 0x80:
            primary_type = header & 0x7F
            offset += 1
            break
        if offset + 4 > len(payload):
            return None
        redundant += ((payload[offset + 2] & 0x03) << 8) | payload[offset + 3]
        blocks += 1
        offset += 4
    start = offset + redundant
    if start > len(payload):
        return None
    return primary_type, payload[start:], blocks


RTCP_PSFB_FIR = 4
_FIR_NUMBERS = itertools.count()


class ForwardingReceiver(RTCRtpReceiver):
    def __init__(self, kind, transport):
        super().__init__(kind, transport)
        self.on_rtp = None  # (packet) -> None, set by the room once the track is known
        self.keeps_decoder = False  # set for the receivers of an agent that listens (the recorder)

    async def receive(self, parameters):
        await super().receive(parameters)
        thread = self._RTCRtpReceiver__decoder_thread
        if thread is not None and not self.keeps_decoder:
            # Nothing is decoded here: the decoder thread aiortc started is ended at once.
            self._RTCRtpReceiver__decoder_queue.put(None)
            thread.join()
            self._RTCRtpReceiver__decoder_thread = None

    async def _handle_rtp_packet(self, packet, arrival_time_ms):
        if self.on_rtp is not None:
            try:
                self.on_rtp(packet)
            except Exception:  # a broken subscriber never stops the publisher's stream
                log.exception("forwarding failed")
        await super()._handle_rtp_packet(packet, arrival_time_ms)

    def request_keyframe(self, media_ssrc, full_intra=False):
        """Asks the publisher of `media_ssrc` for a key frame: a picture loss indication, or a full
        intra request (RFC 5104) when `full_intra`."""
        if not full_intra:
            asyncio.ensure_future(self._send_rtcp_pli(media_ssrc))
            return
        sender_ssrc = self._RTCRtpReceiver__rtcp_ssrc
        if sender_ssrc is None:
            return
        # FCI: the stream's SSRC, a sequence number that changes with each new request, 3 bytes reserved.
        # The header names the stream too, as servers on pion write a FIR: RFC 5104 leaves it 0, and
        # webrtcbin (1.22) then passes the request to none of a simulcast track's layers.
        fci = struct.pack("!LB3x", media_ssrc, next(_FIR_NUMBERS) & 0xFF)
        packet = RtcpPsfbPacket(fmt=RTCP_PSFB_FIR, ssrc=sender_ssrc, media_ssrc=media_ssrc, fci=fci)
        asyncio.ensure_future(self._send_rtcp(packet))


class ForwardingSender(RTCRtpSender):
    def __init__(self, trackOrKind, transport):
        super().__init__(trackOrKind, transport)
        self.on_keyframe_request = None
        self._codecs = []
        self._last_seq = None
        self._last_ts = None
        self._source = None
        self._seq_offset = 0
        self._ts_offset = 0

    async def send(self, parameters):
        self._codecs = list(parameters.codecs)
        await super().send(parameters)

    def _send_keyframe(self):
        if self.on_keyframe_request is not None:
            self.on_keyframe_request()

    @property
    def started(self):
        return self._RTCRtpSender__started

    def payload_type_for(self, mime):
        for codec in self._codecs:
            if codec.mimeType.lower() == mime.lower():
                return codec.payloadType
        return None

    def forward(self, packet, source, payload_type):
        """Sends one RTP packet of `source` (whatever names the incoming stream) as this sender's;
        False while the sender cannot send yet."""
        if not self.started or self.transport is None or self.transport.state != "connected":
            return False
        if source != self._source:
            # A new stream continues this sender's numbering, so the receiver sees one stream.
            self._source = source
            if self._last_seq is not None:
                self._seq_offset = (self._last_seq + 1 - packet.sequence_number) & 0xFFFF
                self._ts_offset = (self._last_ts + 960 - packet.timestamp) & 0xFFFFFFFF
        out = RtpPacket(payload_type=payload_type, marker=packet.marker,
                        sequence_number=(packet.sequence_number + self._seq_offset) & 0xFFFF,
                        timestamp=(packet.timestamp + self._ts_offset) & 0xFFFFFFFF,
                        ssrc=self._ssrc, payload=packet.payload)
        out.extensions.mid = self._RTCRtpSender__mid
        out.extensions.audio_level = packet.extensions.audio_level
        out.extensions.abs_send_time = (clock.current_ntp_time() >> 14) & 0x00FFFFFF
        self._last_seq, self._last_ts = out.sequence_number, out.timestamp
        self._RTCRtpSender__rtp_history[out.sequence_number % RTP_HISTORY_SIZE] = out
        self._RTCRtpSender__ntp_timestamp = clock.current_ntp_time()
        self._RTCRtpSender__rtp_timestamp = out.timestamp
        self._RTCRtpSender__octet_count += len(out.payload)
        self._RTCRtpSender__packet_count += 1
        data = out.serialize(self._RTCRtpSender__rtp_header_extensions_map)
        asyncio.ensure_future(self._send(data))
        return True

    async def _send(self, data):
        try:
            await self.transport._send_rtp(data)
        except ConnectionError:
            pass


# aiortc numbers each kind's header extensions from 1, so its offers give id 2 to the audio level
# and to abs-send-time; one BUNDLE transport cannot have both, and a WebRTC peer refuses the offer.
HEADER_EXTENSIONS["video"][1] = RTCRtpHeaderExtensionParameters(
    id=3, uri="http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time")
# A simulcast publisher names each layer's stream by its RID: its answer takes the extension, so
# aiortc reads it from the packets. The server's own offers leave it out (it sends one stream).
RTP_STREAM_ID = RTCRtpHeaderExtensionParameters(id=4, uri="urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id")

# Every peer connection of this process forwards: aiortc makes its senders and receivers by these
# names.
_pc_module.RTCRtpReceiver = ForwardingReceiver
_pc_module.RTCRtpSender = ForwardingSender


def parse_candidate(init_json):
    """An aiortc candidate from a trickled RTCIceCandidateInit (JSON text), or None for the end of
    candidates or an entry that is not one."""
    try:
        init = json.loads(init_json)
    except ValueError:
        return None
    if not isinstance(init, dict):
        return None
    text = init.get("candidate")
    if not isinstance(text, str) or not text:
        return None
    if text.startswith("candidate:"):
        text = text[len("candidate:"):]
    try:
        candidate = candidate_from_sdp(text)
    except (ValueError, IndexError):
        return None
    candidate.sdpMid = init.get("sdpMid")
    index = init.get("sdpMLineIndex")
    candidate.sdpMLineIndex = index if isinstance(index, int) else None
    return candidate


class PeerSession:
    """One of a participant's peer connections (publisher: the client offers; subscriber: this
    server offers)."""

    def __init__(self, name):
        self.name = name
        self.pc = RTCPeerConnection(RTCConfiguration(iceServers=[]))
        self.closed = False

    @property
    def connected(self):
        return self.pc.connectionState == "connected"

    async def add_candidate(self, init_json):
        candidate = parse_candidate(init_json)
        if candidate is None or self.pc.remoteDescription is None:
            return
        if candidate.sdpMid is None and candidate.sdpMLineIndex is None:
            candidate.sdpMLineIndex = 0
        try:
            await self.pc.addIceCandidate(candidate)
        except Exception as error:  # a candidate that does not fit any m-line is dropped
            log.debug("%s: candidate refused: %s", self.name, error)

    async def answer(self, sdp):
        video = HEADER_EXTENSIONS["video"]
        video.append(RTP_STREAM_ID)
        try:
            await self.pc.setRemoteDescription(RTCSessionDescription(sdp=sdp, type="offer"))
        finally:
            video.remove(RTP_STREAM_ID)
        answer = await self.pc.createAnswer()
        await self.pc.setLocalDescription(answer)
        return self.pc.localDescription.sdp

    async def offer(self):
        offer = await self.pc.createOffer()
        await self.pc.setLocalDescription(offer)
        return self.pc.localDescription.sdp

    async def accept_answer(self, sdp):
        await self.pc.setRemoteDescription(RTCSessionDescription(sdp=sdp, type="answer"))

    async def close(self):
        if not self.closed:
            self.closed = True
            await self.pc.close()


def share_bundled_transport(pc, transceiver):
    """Puts a transceiver added after the first negotiation on the connection's bundled transport.

    aiortc gives every new transceiver a transport of its own and merges it only once an answer
    names the bundle, so its re-offers carry a second set of ICE credentials inside the bundle,
    which a strict WebRTC peer refuses."""
    master = None
    sctp = pc.sctp
    if sctp is not None and sctp.mid is not None:
        master = sctp.transport
    else:
        master = next((t._transport for t in pc.getTransceivers()
                       if t is not transceiver and t.mid is not None and not t.stopped), None)
    own = transceiver._transport
    if master is None or own is master:
        return
    transceiver.receiver.setTransport(master)
    transceiver.sender.setTransport(master)
    transceiver._transport = master
    transceiver._bundled = True
    pc._RTCPeerConnection__iceTransports.discard(own.transport)
    pc._RTCPeerConnection__dtlsTransports.discard(own)


async def start_waiting_senders(pc):
    """Starts the senders a negotiation left unstarted because DTLS was still connecting then
    (aiortc starts a sender only when its transport is connected at the time of the answer)."""
    for transceiver in pc.getTransceivers():
        sender = transceiver.sender
        if (transceiver.currentDirection in ("sendonly", "sendrecv") and not transceiver.stopped
                and not sender._RTCRtpSender__started and transceiver._transport.state == "connected"):
            await sender.send(pc._RTCPeerConnection__localRtp(transceiver))


async def start_waiting_receivers(pc):
    """The receiving side of `start_waiting_senders`: starts the receivers of transceivers added to
    an already connected bundle, which aiortc leaves unstarted."""
    for transceiver in pc.getTransceivers():
        receiver = transceiver.receiver
        if (transceiver.currentDirection in ("recvonly", "sendrecv") and not transceiver.stopped
                and not receiver._RTCRtpReceiver__started and transceiver._transport.state == "connected"):
            await receiver.receive(pc._RTCPeerConnection__remoteRtp(transceiver))


def silence(session):
    """The session's network path goes dead without anything closing: what comes in is dropped and
    nothing goes out, ICE's own checks and answers included, as when a route fails on the way."""
    for ice in list(session.pc._RTCPeerConnection__iceTransports):
        connection = ice._connection
        for protocol in connection._protocols:
            protocol.datagram_received = lambda data, addr: None
            protocol.send_stun = lambda message, addr: None

            async def send_nothing(data, addr):
                return None

            protocol.send_data = send_nothing


def new_session(name):
    return PeerSession(name)
