"""The room server behind "/livekit/": LiveKit's signalling protocol (protobuf SignalRequest and
SignalResponse over a WebSocket at "/livekit/rtc") and its media, forwarded between participants
without decoding (media.py).

A client connects with its access token (the "Authorization: Bearer" header or the "access_token"
query parameter) and "protocol", "auto_subscribe" ("0" turns automatic subscription off),
"reconnect" and "sid" (resuming a session whose signal connection dropped). It is answered with the
join response (room, itself, the others, no ICE servers unless a test gives some: every candidate is on loopback; the
subscriber connection is the primary one; ping every 5 s, time-out 15 s) and then an offer for its
subscriber connection, which carries the server's "_reliable" and "_lossy" data channels. The
client offers its publisher connection when it publishes (add-track first, answered with
track-published) or sends data. Participant updates, speakers, room updates, mutes, subscriptions,
data packets (to all or to listed identities), leave and ping/pong follow the protocol.
"""

import asyncio
import base64
import collections
import concurrent.futures
import importlib
import logging
import math
import re
import secrets
import time

from aiohttp import WSMsgType, web
from google.protobuf.message import DecodeError

from . import simulcast, tokens, vp8
from .pb import livekit_models_pb2 as models
from .pb import livekit_rtc_pb2 as rtc

log = logging.getLogger("devserver.livekit")

SERVER_VERSION = "1.8.0"
SERVER_PROTOCOL = 12
PING_INTERVAL = 5
PING_TIMEOUT = 15
RESUME_WINDOW_SECONDS = 20.0
CHANNEL_QUEUE_LIMIT = 256
SPEAKER_TICK_SECONDS = 0.3
SPEAKER_WINDOW_SECONDS = 0.5
# Payloads of a track the test record shows.
RECENT_PAYLOADS = 4
# What the server puts in place of a track's media: Opus's shortest silent frame (a TOC byte of
# 20 ms CELT and two bytes of silence); the room's trailer follows it.
INJECTED_AUDIO_FRAME = bytes([0xF8, 0xFF, 0xFE])
INJECTED_FRAME_INTERVAL = 0.02
# Audio levels come as -dBov (0 loudest, 127 silence); a track speaks while at least this share
# of its packets in the window is louder than this level.
SPEAKING_DBOV = 40
SPEAKING_SHARE = 0.4
# Redundant audio from a publisher reaches subscribers as its primary frames.
RED_MIME = "audio/red"

_MEDIA_IMPORT = None  # concurrent.futures.Future of the media module


async def _load_media():
    # aiortc takes over a second to import: only a process that carries media pays for it, once,
    # and on a worker thread, so the server keeps answering meanwhile.
    global _MEDIA_IMPORT
    if _MEDIA_IMPORT is None:
        _MEDIA_IMPORT = concurrent.futures.ThreadPoolExecutor(max_workers=1).submit(
            importlib.import_module, ".media", __package__)
    return await asyncio.wrap_future(_MEDIA_IMPORT)


def _sid(prefix):
    return prefix + secrets.token_urlsafe(9).replace("-", "x").replace("_", "y")


def _sdp_sections(sdp):
    """mid -> (track id from a=msid, direction) of each m-section of an SDP."""
    sections = {}
    for block in re.split(r"\r?\nm=", "\n" + sdp)[1:]:
        mid = re.search(r"^a=mid:(\S+)", block, re.M)
        if mid is None:
            continue
        msid = re.search(r"^a=msid:(\S+) (\S+)", block, re.M)
        direction = re.search(r"^a=(sendrecv|sendonly|recvonly|inactive)\s*$", block, re.M)
        sections[mid.group(1)] = (msid.group(2) if msid else None,
                                  direction.group(1) if direction else "sendrecv")
    return sections


class UpTrack:
    """A published track and the subscribers it is forwarded to."""

    def __init__(self, owner, info, cid):
        self.owner = owner
        self.info = info
        self.cid = cid
        self.receiver = None
        self.down = {}                       # subscriber sid -> DownTrack
        self.levels = collections.deque()    # (monotonic time, -dBov)
        self.packets = 0
        self.forwarded = 0
        self.redundant_packets = 0           # of them, redundant audio carrying an earlier frame
        self.key_frames = 0                  # VP8 key frames received
        self._key_frame_timestamp = None     # of the last one counted (a resent packet is no new one)
        self.subscribed_once = False
        self._ssrc = None
        self.layers = simulcast.Layers()
        self.announced_qualities = None  # what its publisher last heard somebody receives
        # The last payloads as they came, for tests that check what crosses the server (sealed
        # frames of an end-to-end encrypted room stay as their sender made them).
        self.recent = collections.deque(maxlen=RECENT_PAYLOADS)

    @property
    def sid(self):
        return self.info.sid

    def on_rtp(self, packet):
        self.packets += 1
        self._ssrc = packet.ssrc
        codecs = self.receiver._RTCRtpReceiver__codecs
        codec = codecs.get(packet.payload_type)
        if codec is None or codec.mimeType.lower().endswith("/rtx"):
            return
        if codec.mimeType.lower() == RED_MIME:
            # Media flows, so the media module is loaded.
            media = _MEDIA_IMPORT.result()
            primary = media.red_primary(packet.payload)
            codec = codecs.get(primary[0]) if primary is not None else None
            if codec is None or codec.mimeType.lower() == RED_MIME or codec.mimeType.lower().endswith("/rtx"):
                return
            if primary[2]:
                self.redundant_packets += 1
            extensions = packet.extensions
            packet = media.RtpPacket(payload_type=primary[0], marker=packet.marker,
                                     sequence_number=packet.sequence_number, timestamp=packet.timestamp,
                                     ssrc=packet.ssrc, payload=primary[1])
            packet.extensions = extensions
        if not self.info.mime_type:
            self.info.mime_type = codec.mimeType.lower()
        level = packet.extensions.audio_level
        if level is not None and not self.info.muted:
            self.levels.append((time.monotonic(), level[1]))
        if self.info.muted:
            return
        if packet.payload:
            self.recent.append(bytes(packet.payload))
            if (self.info.mime_type == "video/vp8" and packet.timestamp != self._key_frame_timestamp
                    and vp8.starts_key_frame(packet.payload)):
                self._key_frame_timestamp = packet.timestamp
                self.key_frames += 1
        rid = self.layers.rid_of(packet) if self.info.type == models.VIDEO else None
        if rid is not None and packet.marker:
            self.layers.recent.setdefault(rid, collections.deque(maxlen=RECENT_PAYLOADS)).append(bytes(packet.payload))
        for down in list(self.down.values()):
            if down.forward(packet, codec.mimeType, rid):
                self.forwarded += 1

    def request_keyframe(self, rid=None, full_intra=False):
        """Asks the publisher for a key frame of layer `rid` (of the stream last heard without it)."""
        ssrc = self.layers.ssrc_of_rid.get(rid, self._ssrc) if rid is not None else self._ssrc
        if self.receiver is not None and ssrc is not None:
            self.receiver.request_keyframe(ssrc, full_intra)

    def speaking_level(self, now):
        """The track's speaking level (0..1), or 0 while it does not speak."""
        while self.levels and self.levels[0][0] < now - SPEAKER_WINDOW_SECONDS:
            self.levels.popleft()
        if self.info.muted or not self.levels:
            return 0.0
        loud = [dbov for _, dbov in self.levels if dbov <= SPEAKING_DBOV]
        if len(loud) < SPEAKING_SHARE * len(self.levels):
            return 0.0
        mean_dbov = sum(loud) / len(loud)
        return round(math.pow(10.0, -mean_dbov / 20.0), 3)


class DownTrack:
    def __init__(self, subscriber, up, transceiver):
        self.subscriber = subscriber
        self.up = up
        self.transceiver = transceiver
        self.disabled = False
        self.injecting = False    # the server's own frames replace the publisher's for a while
        self.layer = simulcast.LayerChoice()

    def payload_type(self, mime):
        """The subscriber's payload type for `mime`: what its sender was started with, else what the
        m-section's negotiation settled (a section added to a running connection has that first)."""
        if self.transceiver is None:
            return None
        payload_type = self.transceiver.sender.payload_type_for(mime)
        if payload_type is not None:
            return payload_type
        return next((c.payloadType for c in getattr(self.transceiver, "_codecs", None) or []
                     if c.mimeType.lower() == mime.lower()), None)

    def forward(self, packet, mime, rid=None, source=None):
        if self.disabled or (self.injecting and source is None):
            return False
        if self.subscriber.lose_every:
            self.subscriber.forwarded_to += 1
            if self.subscriber.forwarded_to % self.subscriber.lose_every == 0:
                return False
        if rid is not None and not self.layer.admits(self.up.layers, rid, packet, self.up.request_keyframe):
            return False
        payload_type = self.payload_type(mime)
        if payload_type is None:
            return False
        return self.transceiver.sender.forward(packet, (id(self.up), rid) if source is None else source, payload_type)

    def request_keyframe(self):
        self.up.request_keyframe(self.layer.current)


class Participant:
    def __init__(self, room, claims, auto_subscribe, protocol):
        self.room = room
        self.sid = _sid("PA_")
        self.identity = claims["sub"]
        self.name = claims["name"]
        self.metadata = claims.get("metadata") if isinstance(claims.get("metadata"), str) else ""
        self.can_publish = tokens.grant(claims, "canPublish")
        self.can_subscribe = tokens.grant(claims, "canSubscribe")
        self.can_publish_data = tokens.grant(claims, "canPublishData")
        self.can_update_metadata = claims["video"].get("canUpdateOwnMetadata") is True
        self.auto_subscribe = auto_subscribe
        self.protocol = protocol
        self.joined_at = time.time()
        self.version = 1
        self.state = models.ParticipantInfo.JOINING
        self.tracks = {}          # sid -> UpTrack
        self.pending = {}         # cid -> TrackInfo, announced but not yet received
        self.subscriptions = {}   # published track sid -> DownTrack
        self.ws = None
        self.send_lock = asyncio.Lock()
        self.publisher = None
        self.subscriber = None
        self.channels = {}        # label -> server data channel on the subscriber connection
        self.channel_queue = collections.defaultdict(list)
        self.offer_id = 0
        self.negotiating = False
        self.renegotiate = False
        # Subscriptions made while an offer is out: their transceivers are added once it is answered.
        self.waiting_downs = []
        self.offer_held = False   # an offer a test holds back (RoomServer.hold_offers)
        self.last_message = time.monotonic()
        self.left = False
        self.expiry = None        # the removal that waits for a resume after the signal dropped
        self.token = None         # the token of its last join or resume
        self.transport = None
        self.lose_every = 0       # of the packets forwarded to it, every nth is lost (RoomServer.lose_packets)
        self.forwarded_to = 0

    def touch(self):
        self.version += 1

    def info(self):
        info = models.ParticipantInfo(
            sid=self.sid, identity=self.identity, name=self.name, metadata=self.metadata, state=self.state,
            joined_at=int(self.joined_at), joined_at_ms=int(self.joined_at * 1000), version=self.version,
            is_publisher=bool(self.tracks), kind=models.ParticipantInfo.STANDARD,
            permission=models.ParticipantPermission(can_subscribe=self.can_subscribe, can_publish=self.can_publish,
                                                    can_publish_data=self.can_publish_data,
                                                    can_update_metadata=self.can_update_metadata))
        for up in self.tracks.values():
            info.tracks.append(up.info)
        return info

    def send_data(self, label, data):
        channel = self.channels.get(label)
        if channel is not None and channel.readyState == "open":
            channel.send(data)
            return
        queue = self.channel_queue[label]
        queue.append(data)
        # A data channel that never opens holds at most the newest messages.
        del queue[:-CHANNEL_QUEUE_LIMIT]

    def flush_channel(self, label):
        channel = self.channels.get(label)
        queued, self.channel_queue[label] = self.channel_queue[label], []
        for data in queued:
            channel.send(data)


class Room:
    def __init__(self, name):
        self.sid = _sid("RM_")
        self.name = name
        self.metadata = ""
        self.created = time.time()
        self.participants = {}    # identity -> Participant, in joining order
        self.speakers = {}        # participant sid -> level last announced
        # Ends every frame the server itself puts into a track, so that a receiver of an end-to-end
        # encrypted room passes it on instead of trying to open it.
        self.sif_trailer = secrets.token_bytes(8)

    def info(self):
        room = models.Room(sid=self.sid, name=self.name, empty_timeout=300, departure_timeout=20,
                           creation_time=int(self.created), creation_time_ms=int(self.created * 1000),
                           metadata=self.metadata, num_participants=len(self.participants),
                           num_publishers=sum(1 for p in self.participants.values() if p.tracks))
        room.enabled_codecs.add(mime="audio/opus")
        room.enabled_codecs.add(mime="video/VP8")
        return room


class RoomServer:
    def __init__(self, secret):
        self.secret = secret
        self.rooms = {}
        self.record = self._empty_record()
        self._speaker_task = None
        # The ICE servers join responses hand out ({"urls", "username", "credential"}): none unless a
        # test names some, since every candidate of this server is on loopback.
        self.ice_servers = []
        # (room, identity) of participants a test keeps from their subscriber offers.
        self.held_offers = set()
        # Tokens a test has revoked: refused like expired ones, however valid they look.
        self.refused_tokens = set()
        # Whether join responses name the subscriber connection the primary one (a test may make
        # the publisher connection primary: the subscriber one is then offered at the first
        # subscription).
        self.subscriber_primary = True

    @staticmethod
    def _empty_record():
        return {"joins": [], "refusals": [], "data": [], "resumes": [], "mediaBreaks": [], "syncStates": []}

    # ---- bookkeeping ------------------------------------------------------------------------

    def room(self, name):
        room = self.rooms.get(name)
        if room is None:
            room = self.rooms[name] = Room(name)
        return room

    def reset(self):
        """Back to no rooms at once; the old sessions close in the background."""
        old, self.rooms = self.rooms, {}
        self.record = self._empty_record()
        self.ice_servers = []
        self.subscriber_primary = True
        self.held_offers = set()
        self.refused_tokens = set()
        participants = [p for room in old.values() for p in room.participants.values()]
        if participants:
            asyncio.ensure_future(self._close_all(participants))

    async def _close_all(self, participants):
        for participant in participants:
            await self.remove(participant, models.ROOM_DELETED, notify=False)

    def start(self):
        if self._speaker_task is None:
            self._speaker_task = asyncio.ensure_future(self._speaker_loop())

    async def stop(self):
        if self._speaker_task is not None:
            self._speaker_task.cancel()
            self._speaker_task = None
        old = [p for room in self.rooms.values() for p in room.participants.values()]
        self.rooms = {}
        await self._close_all(old)

    # ---- sending ----------------------------------------------------------------------------

    async def send(self, participant, **message):
        ws = participant.ws
        if ws is None or ws.closed:
            return
        data = rtc.SignalResponse(**message).SerializeToString()
        async with participant.send_lock:
            try:
                await ws.send_bytes(data)
            except (ConnectionError, RuntimeError):
                pass

    async def broadcast_update(self, room, changed):
        infos = [p.info() for p in changed]
        for other in list(room.participants.values()):
            await self.send(other, update=rtc.ParticipantUpdate(participants=infos))

    # ---- the signal connection --------------------------------------------------------------

    @staticmethod
    def _token_of(request):
        header = request.headers.get("Authorization", "")
        scheme, _, value = header.partition(" ")
        if scheme.lower() == "bearer" and value.strip():
            return value.strip()
        return request.query.get("access_token")

    def check(self, request):
        """The token's claims, or the refusal (TokenError) a client is answered with."""
        token = self._token_of(request)
        if token in self.refused_tokens:
            raise tokens.TokenError("token revoked")
        return tokens.verify(self.secret, token)

    async def validate(self, request):
        try:
            self.check(request)
        except tokens.TokenError as error:
            return web.Response(status=401, text=str(error))
        return web.Response(text="success")

    async def handle(self, request):
        try:
            claims = self.check(request)
        except tokens.TokenError as error:
            self.record["refusals"].append({"reason": str(error)})
            return web.Response(status=401, text=str(error))
        query = request.query
        try:
            protocol = int(query.get("protocol", "0"))
        except ValueError:
            protocol = 0
        room = self.room(claims["video"]["room"])
        ws = web.WebSocketResponse(max_msg_size=1 << 20)
        await ws.prepare(request)
        # The socket is open before the media stack loads, so the client's connect never waits on it.
        await _load_media()

        if query.get("reconnect") == "1":
            participant = self._resumable(room, claims, query.get("sid"))
            if participant is None:
                self.record["resumes"].append({"identity": claims["sub"], "resumed": False})
                await ws.send_bytes(rtc.SignalResponse(leave=rtc.LeaveRequest(
                    can_reconnect=True, reason=models.STATE_MISMATCH,
                    action=rtc.LeaveRequest.RECONNECT)).SerializeToString())
                await ws.close()
                return ws
            await self._resume(participant, ws, request)
            participant.token = self._token_of(request)
        else:
            participant = Participant(room, claims, query.get("auto_subscribe", "1") != "0", protocol)
            participant.token = self._token_of(request)
            participant.ws = ws
            participant.transport = request.transport
            await self._join(participant)

        try:
            await self._serve(participant, ws)
        finally:
            if participant.ws is ws:
                participant.ws = None
                if not participant.left:
                    self._await_resume(participant)
        return ws

    async def _serve(self, participant, ws):
        pinger = asyncio.ensure_future(self._watch_pings(participant, ws))
        try:
            async for frame in ws:
                if frame.type != WSMsgType.BINARY:
                    continue
                participant.last_message = time.monotonic()
                request = rtc.SignalRequest()
                try:
                    request.ParseFromString(frame.data)
                except DecodeError:
                    continue
                try:
                    done = await self._on_request(participant, request)
                except Exception:
                    log.exception("signal request failed")
                    done = False
                if done:
                    break
        finally:
            pinger.cancel()

    async def _watch_pings(self, participant, ws):
        # A client that stops pinging has lost its signal connection, whatever TCP says.
        while not ws.closed:
            await asyncio.sleep(1.0)
            if time.monotonic() - participant.last_message > PING_TIMEOUT:
                await ws.close()
                return

    # ---- joining, resuming, leaving ---------------------------------------------------------

    async def _join(self, participant):
        room = participant.room
        old = room.participants.get(participant.identity)
        if old is not None:
            # One identity, one session: the newer one takes its place.
            await self.send(old, leave=rtc.LeaveRequest(reason=models.DUPLICATE_IDENTITY,
                                                         action=rtc.LeaveRequest.DISCONNECT))
            await self.remove(old, models.DUPLICATE_IDENTITY)
        room.participants[participant.identity] = participant
        primary = self.subscriber_primary
        self.record["joins"].append({"room": room.name, "identity": participant.identity, "sid": participant.sid,
                                     "protocol": participant.protocol, "autoSubscribe": participant.auto_subscribe,
                                     "subscriberPrimary": primary})
        media = await _load_media()
        participant.publisher = media.new_session(f"{participant.identity}/publisher")
        participant.subscriber = media.new_session(f"{participant.identity}/subscriber")
        self._wire(participant)
        others = [p.info() for p in room.participants.values() if p is not participant]
        join = rtc.JoinResponse(
            room=room.info(), participant=participant.info(), other_participants=others,
            server_version=SERVER_VERSION, subscriber_primary=primary, ping_timeout=PING_TIMEOUT,
            ping_interval=PING_INTERVAL,
            server_info=models.ServerInfo(edition=models.ServerInfo.Standard, version=SERVER_VERSION,
                                          protocol=SERVER_PROTOCOL, node_id="devserver"),
            client_configuration=models.ClientConfiguration(resume_connection=models.ENABLED),
            sif_trailer=room.sif_trailer)
        for server in self.ice_servers:
            join.ice_servers.add(urls=server["urls"], username=server.get("username", ""),
                                 credential=server.get("credential", ""))
        await self.send(participant, join=join)
        await self.broadcast_update(room, [participant])
        if primary:
            await self._negotiate(participant)
        if participant.auto_subscribe:
            for other in list(room.participants.values()):
                for up in list(other.tracks.values()):
                    await self.subscribe(participant, up)

    def _resumable(self, room, claims, sid):
        participant = room.participants.get(claims["sub"])
        if participant is None or participant.sid != sid or participant.left:
            return None
        return participant

    async def _resume(self, participant, ws, request):
        if participant.expiry is not None:
            participant.expiry.cancel()
            participant.expiry = None
        old = participant.ws
        participant.ws = ws
        participant.transport = request.transport
        participant.last_message = time.monotonic()
        if old is not None and not old.closed:
            await old.close()
        self.record["resumes"].append({"identity": participant.identity, "resumed": True})
        await self.send(participant, reconnect=rtc.ReconnectResponse(
            client_configuration=models.ClientConfiguration(resume_connection=models.ENABLED)))
        # What changed while the signal was down: everyone as they are now, and the room.
        room = participant.room
        await self.send(participant, update=rtc.ParticipantUpdate(
            participants=[p.info() for p in room.participants.values()]))
        await self.send(participant, room_update=rtc.RoomUpdate(room=room.info()))

    def _await_resume(self, participant):
        async def expire():
            await asyncio.sleep(RESUME_WINDOW_SECONDS)
            participant.expiry = None
            await self.remove(participant, models.SIGNAL_CLOSE)
        participant.expiry = asyncio.ensure_future(expire())

    async def remove(self, participant, reason, notify=True):
        if participant.left:
            return
        participant.left = True
        if participant.expiry is not None:
            participant.expiry.cancel()
            participant.expiry = None
        room = participant.room
        if room.participants.get(participant.identity) is participant:
            del room.participants[participant.identity]
        room.speakers.pop(participant.sid, None)
        for up in list(participant.tracks.values()):
            for down in list(up.down.values()):
                await self.unsubscribe(down.subscriber, up, negotiate=notify)
        for down in list(participant.subscriptions.values()):
            down.up.down.pop(participant.sid, None)
        participant.subscriptions.clear()
        participant.state = models.ParticipantInfo.DISCONNECTED
        participant.touch()
        if notify:
            info = participant.info()
            info.disconnect_reason = reason
            for other in list(room.participants.values()):
                await self.send(other, update=rtc.ParticipantUpdate(participants=[info]))
        for session in (participant.publisher, participant.subscriber):
            if session is not None:
                await session.close()
        ws = participant.ws
        participant.ws = None
        if ws is not None and not ws.closed:
            await ws.close()
        if not room.participants and self.rooms.get(room.name) is room:
            del self.rooms[room.name]

    # ---- peer connections -------------------------------------------------------------------

    def _wire(self, participant):
        publisher, subscriber = participant.publisher.pc, participant.subscriber.pc

        @publisher.on("datachannel")
        def on_datachannel(channel):
            label = channel.label

            @channel.on("message")
            def on_message(message):
                if isinstance(message, bytes):
                    asyncio.ensure_future(self.on_data(participant, label, message))

        @publisher.on("connectionstatechange")
        async def on_publisher_state():
            if publisher.connectionState == "connected" and participant.state != models.ParticipantInfo.ACTIVE:
                participant.state = models.ParticipantInfo.ACTIVE
                participant.touch()
                await self.broadcast_update(participant.room, [participant])

        @subscriber.on("connectionstatechange")
        async def on_subscriber_state():
            if subscriber.connectionState == "connected":
                media = await _load_media()
                await media.start_waiting_senders(subscriber)
            if subscriber.connectionState == "connected" and participant.state == models.ParticipantInfo.JOINING:
                participant.state = models.ParticipantInfo.JOINED
                participant.touch()
                await self.broadcast_update(participant.room, [participant])

        for label, options in (("_reliable", {"ordered": True}), ("_lossy", {"ordered": True, "maxRetransmits": 0})):
            channel = subscriber.createDataChannel(label, **options)
            participant.channels[label] = channel
            channel.on("open", lambda label=label: participant.flush_channel(label))

    async def _negotiate(self, participant):
        """Offers the subscriber connection its current tracks; one offer at a time."""
        if participant.left:
            return
        if (participant.room.name, participant.identity) in self.held_offers:
            participant.offer_held = True
            return
        if participant.negotiating:
            participant.renegotiate = True
            return
        participant.negotiating = True
        sdp = await participant.subscriber.offer()
        participant.offer_id += 1
        await self.send(participant, offer=rtc.SessionDescription(type="offer", sdp=sdp, id=participant.offer_id))

    async def _on_subscriber_answer(self, participant, description):
        if not participant.negotiating:
            return
        await participant.subscriber.accept_answer(description.sdp)
        participant.negotiating = False
        media = await _load_media()
        await media.start_waiting_senders(participant.subscriber.pc)
        waiting, participant.waiting_downs = participant.waiting_downs, []
        for down in waiting:
            if participant.subscriptions.get(down.up.sid) is down:
                self._add_down_transceiver(participant, down, media)
        if participant.renegotiate:
            participant.renegotiate = False
            await self._negotiate(participant)

    async def _on_publisher_offer(self, participant, description):
        sections = _sdp_sections(description.sdp)
        mid_to_track = dict(description.mid_to_track_id)
        session = participant.publisher
        pc = session.pc
        answer = simulcast.accept_simulcast(description.sdp, await session.answer(description.sdp))
        await self.send(participant, answer=rtc.SessionDescription(type="answer", sdp=answer, id=description.id))
        changed = False
        for transceiver in pc.getTransceivers():
            mid = transceiver.mid
            track_id, direction = sections.get(mid, (None, "inactive"))
            track_id = mid_to_track.get(mid, track_id)
            published = next((up for up in participant.tracks.values() if up.info.mid == mid), None)
            if direction in ("inactive", "recvonly"):
                if published is not None:
                    await self.unpublish(participant, published, notify=False)
                    changed = True
                continue
            if published is not None:
                continue
            if self._publish_media(participant, transceiver, track_id):
                changed = True
        if changed:
            participant.touch()
            await self.broadcast_update(participant.room, [participant])
            for other in list(participant.room.participants.values()):
                if other is not participant and other.auto_subscribe:
                    for up in list(participant.tracks.values()):
                        await self.subscribe(other, up)
            for up in list(participant.tracks.values()):
                if up.announced_qualities is None:
                    await self._announce_qualities(up)

    def _publish_media(self, participant, transceiver, track_id):
        """Binds a received m-section to the track announced under its client id."""
        kind = models.AUDIO if transceiver.kind == "audio" else models.VIDEO
        cid = track_id if track_id in participant.pending else None
        if cid is None:
            candidates = [c for c, info in participant.pending.items() if info.type == kind]
            if len(candidates) != 1:
                return False
            cid = candidates[0]
        info = participant.pending.pop(cid)
        info.mid = transceiver.mid
        negotiated = next((c.mimeType.lower() for c in getattr(transceiver, "_codecs", None) or []
                           if not c.mimeType.lower().endswith(("/rtx", "/red"))), None)
        if negotiated:
            info.mime_type = negotiated
        up = UpTrack(participant, info, cid)
        up.receiver = transceiver.receiver
        transceiver.receiver.on_rtp = up.on_rtp
        participant.tracks[info.sid] = up
        return True

    async def unpublish(self, participant, up, notify=True):
        participant.tracks.pop(up.sid, None)
        up.receiver.on_rtp = None
        for down in list(up.down.values()):
            await self.unsubscribe(down.subscriber, up)
        if notify:
            participant.touch()
            await self.broadcast_update(participant.room, [participant])

    async def subscribe(self, participant, up):
        if (participant.left or not participant.can_subscribe or up.owner is participant
                or up.sid in participant.subscriptions or up.owner.tracks.get(up.sid) is not up):
            return
        media = await _load_media()
        if participant.offer_id == 0 and not participant.negotiating:
            # A connection not offered yet (the publisher one is primary) is offered with its data
            # channels first, so its tracks join a bundle that already stands.
            await self._negotiate(participant)
        down = DownTrack(participant, up, None)
        up.down[participant.sid] = down
        participant.subscriptions[up.sid] = down
        if participant.negotiating:
            # aiortc hands an answered section to the last transceiver that has no mid yet, so one
            # added while an offer is out takes over the section of the track before it (an
            # unsubscribe followed at once by a subscribe): it waits for the answer.
            participant.waiting_downs.append(down)
            participant.renegotiate = True
        else:
            self._add_down_transceiver(participant, down, media)
            await self._negotiate(participant)
        if not up.subscribed_once:
            up.subscribed_once = True
            await self.send(up.owner, track_subscribed=rtc.TrackSubscribed(track_sid=up.sid))
        up.request_keyframe()
        await self._announce_qualities(up)

    @staticmethod
    def _add_down_transceiver(participant, down, media):
        kind = "audio" if down.up.info.type == models.AUDIO else "video"
        transceiver = participant.subscriber.pc.addTransceiver(kind, direction="sendonly")
        media.share_bundled_transport(participant.subscriber.pc, transceiver)
        sender = transceiver.sender
        sender._stream_id = f"{down.up.owner.sid}|{down.up.sid}"
        sender._track_id = down.up.sid
        sender.on_keyframe_request = down.request_keyframe
        down.transceiver = transceiver

    async def unsubscribe(self, participant, up, negotiate=True):
        down = participant.subscriptions.pop(up.sid, None)
        up.down.pop(participant.sid, None)
        if down is None:
            return
        await self._announce_qualities(up)
        if down.transceiver is None:
            return
        down.transceiver.direction = "inactive"
        if negotiate and not participant.left:
            await self._negotiate(participant)

    def find_track(self, room, sid):
        for participant in room.participants.values():
            up = participant.tracks.get(sid)
            if up is not None:
                return up
        return None

    # ---- requests ---------------------------------------------------------------------------

    async def _on_request(self, participant, request):
        """Handles one signal request; True when the client leaves."""
        kind = request.WhichOneof("message")
        room = participant.room
        if kind == "offer":
            await self._on_publisher_offer(participant, request.offer)
        elif kind == "answer":
            await self._on_subscriber_answer(participant, request.answer)
        elif kind == "trickle":
            session = participant.subscriber if request.trickle.target == rtc.SUBSCRIBER else participant.publisher
            await session.add_candidate(request.trickle.candidateInit)
        elif kind == "add_track":
            await self._on_add_track(participant, request.add_track)
        elif kind == "mute":
            await self._on_mute(participant, request.mute)
        elif kind == "subscription":
            await self._on_subscription(participant, request.subscription)
        elif kind == "sync_state":
            await self._on_sync_state(participant, request.sync_state)
        elif kind == "track_setting":
            await self._on_track_setting(participant, request.track_setting)
        elif kind == "update_metadata":
            await self._on_update_metadata(participant, request.update_metadata)
        elif kind == "ping":
            await self.send(participant, pong=int(time.time() * 1000))
        elif kind == "ping_req":
            await self.send(participant, pong_resp=rtc.Pong(last_ping_timestamp=request.ping_req.timestamp,
                                                             timestamp=int(time.time() * 1000)))
        elif kind == "leave":
            await self.remove(participant, models.CLIENT_INITIATED)
            return True
        return False

    async def _on_add_track(self, participant, add):
        if not participant.can_publish:
            await self.send(participant, request_response=rtc.RequestResponse(
                reason=rtc.RequestResponse.NOT_ALLOWED, message="not allowed to publish", add_track=add))
            return
        if add.cid in participant.pending or not add.cid:
            return
        info = models.TrackInfo(
            sid=_sid("TR_"), type=add.type, name=add.name, muted=add.muted, width=add.width, height=add.height,
            source=add.source, disable_dtx=add.disable_dtx, stereo=add.stereo, disable_red=add.disable_red,
            encryption=add.encryption, stream=add.stream, backup_codec_policy=add.backup_codec_policy)
        info.audio_features.extend(add.audio_features)
        info.layers.extend(add.layers)
        kind = "audio/" if add.type == models.AUDIO else "video/"
        for codec in add.simulcast_codecs:
            if codec.codec:
                mime = codec.codec.lower()
                info.codecs.add(mime_type=mime if "/" in mime else kind + mime, cid=codec.cid)
        # A client picks its codec before it offers: the one it names, or the room's only one of
        # the kind, so a subscriber sets up its decoder from the announcement, not the first packet.
        enabled = [c.mime.lower() for c in participant.room.info().enabled_codecs if c.mime.lower().startswith(kind)]
        if info.codecs:
            info.mime_type = info.codecs[0].mime_type
        elif len(enabled) == 1:
            info.mime_type = enabled[0]
        participant.pending[add.cid] = info
        await self.send(participant, track_published=rtc.TrackPublishedResponse(cid=add.cid, track=info))

    async def _on_mute(self, participant, mute):
        up = participant.tracks.get(mute.sid)
        info = up.info if up is not None else next(
            (i for i in participant.pending.values() if i.sid == mute.sid), None)
        if info is None or info.muted == mute.muted:
            return
        info.muted = mute.muted
        if up is not None:
            up.levels.clear()
        participant.touch()
        await self.broadcast_update(participant.room, [participant])

    async def _on_subscription(self, participant, update):
        sids = list(update.track_sids)
        for tracks in update.participant_tracks:
            sids.extend(tracks.track_sids)
        for sid in sids:
            up = self.find_track(participant.room, sid)
            if up is None:
                if update.subscribe:
                    await self.send(participant, subscription_response=rtc.SubscriptionResponse(
                        track_sid=sid, err=models.SE_TRACK_NOTFOUND))
                continue
            if update.subscribe:
                await self.subscribe(participant, up)
            else:
                await self.unsubscribe(participant, up)

    async def _on_sync_state(self, participant, sync):
        """What a resumed client says it has: recorded for tests; the subscriptions it names are
        the ones it keeps."""
        self.record["syncStates"].append({
            "identity": participant.identity, "answer": sync.answer.type, "answerId": sync.answer.id,
            "offerId": sync.offer.id, "subscribe": sync.subscription.subscribe,
            "trackSids": list(sync.subscription.track_sids),
            "publishTracks": [{"cid": t.cid, "sid": t.track.sid} for t in sync.publish_tracks],
            "dataChannels": [{"label": c.label, "target": rtc.SignalTarget.Name(c.target)}
                             for c in sync.data_channels]})
        if sync.HasField("subscription"):
            await self._on_subscription(participant, sync.subscription)

    async def _on_track_setting(self, participant, settings):
        for sid in settings.track_sids:
            down = participant.subscriptions.get(sid)
            if down is None:
                continue
            resumed = down.disabled and not settings.disabled
            down.disabled = settings.disabled
            down.layer.settle(settings, down.up.info.layers)
            if resumed:
                # Forwarding starts again at a picture the subscriber can decode.
                down.layer.current = None
            await self._announce_qualities(down.up)

    async def _announce_qualities(self, up):
        """Tells a simulcast track's publisher which layers somebody receives, when that changed."""
        if up.info.type != models.VIDEO or len(up.info.layers) < 2 or up.owner.left:
            return
        wanted = simulcast.subscribed_qualities(up)
        if wanted == up.announced_qualities:
            return
        up.announced_qualities = wanted
        await self.send(up.owner, subscribed_quality_update=simulcast.quality_update(up, wanted))

    async def _on_update_metadata(self, participant, update):
        if not participant.can_update_metadata:
            await self.send(participant, request_response=rtc.RequestResponse(
                request_id=update.request_id, reason=rtc.RequestResponse.NOT_ALLOWED,
                message="not allowed to update metadata", update_metadata=update))
            return
        if update.metadata:
            participant.metadata = update.metadata
        if update.name:
            participant.name = update.name
        participant.touch()
        await self.broadcast_update(participant.room, [participant])

    # ---- data -------------------------------------------------------------------------------

    async def on_data(self, sender, label, raw):
        if sender.left or not sender.can_publish_data:
            return
        packet = models.DataPacket()
        try:
            packet.ParseFromString(raw)
        except DecodeError:
            return
        room = sender.room
        packet.participant_identity = sender.identity
        packet.participant_sid = sender.sid
        destinations = set(packet.destination_identities)
        if packet.WhichOneof("value") == "user":
            user = packet.user
            user.participant_identity = sender.identity
            user.participant_sid = sender.sid
            destinations.update(user.destination_identities)
            wanted_sids = set(user.destination_sids)
            destinations.update(p.identity for p in room.participants.values() if p.sid in wanted_sids)
        data = packet.SerializeToString()
        delivered = []
        for other in list(room.participants.values()):
            if other is sender or (destinations and other.identity not in destinations):
                continue
            other.send_data(label if label in other.channels else "_reliable", data)
            delivered.append(other.identity)
        entry = {"room": room.name, "from": sender.identity, "channel": label,
                 "destinations": sorted(destinations), "deliveredTo": delivered, "kind": packet.WhichOneof("value")}
        if entry["kind"] == "user":
            entry["payload"] = base64.b64encode(packet.user.payload).decode()
            if packet.user.HasField("topic"):
                entry["topic"] = packet.user.topic
        self.record["data"].append(entry)

    # ---- speakers ---------------------------------------------------------------------------

    async def _speaker_loop(self):
        while True:
            await asyncio.sleep(SPEAKER_TICK_SECONDS)
            now = time.monotonic()
            for room in list(self.rooms.values()):
                try:
                    await self._announce_speakers(room, now)
                except Exception:
                    log.exception("speaker update failed")

    async def _announce_speakers(self, room, now):
        levels = {}
        for participant in room.participants.values():
            level = max((up.speaking_level(now) for up in participant.tracks.values()
                         if up.info.type == models.AUDIO), default=0.0)
            if level > 0:
                levels[participant.sid] = level
        changes = [models.SpeakerInfo(sid=sid, level=level, active=True) for sid, level in levels.items()
                   if abs(room.speakers.get(sid, 0.0) - level) > 0.05]
        changes += [models.SpeakerInfo(sid=sid, level=0.0, active=False) for sid in room.speakers
                    if sid not in levels]
        if not changes:
            return
        room.speakers = levels
        changes.sort(key=lambda s: -s.level)
        for participant in list(room.participants.values()):
            await self.send(participant, speakers_changed=rtc.SpeakersChanged(speakers=changes))

    # ---- test control -----------------------------------------------------------------------

    def snapshot(self):
        rooms = {}
        for name, room in self.rooms.items():
            rooms[name] = {"sid": room.sid, "metadata": room.metadata, "participants": [{
                "identity": p.identity, "sid": p.sid, "name": p.name, "signal": p.ws is not None,
                "autoSubscribe": p.auto_subscribe, "protocol": p.protocol,
                "publisher": p.publisher.pc.connectionState if p.publisher else None,
                "subscriber": p.subscriber.pc.connectionState if p.subscriber else None,
                "subscriptions": sorted(p.subscriptions),
                "tracks": [{"sid": up.sid, "name": up.info.name, "cid": up.cid, "muted": up.info.muted,
                            "mime": up.info.mime_type, "packets": up.packets, "forwarded": up.forwarded,
                            "redundantPackets": up.redundant_packets,
                            "keyFrames": up.key_frames,
                            "encryption": models.Encryption.Type.Name(up.info.encryption),
                            "recentPayloads": [payload.hex() for payload in up.recent],
                            "subscribers": sorted(d.subscriber.identity for d in up.down.values()),
                            "layerPackets": dict(up.layers.packets),
                            "recentPayloadsByLayer": {rid: [payload.hex() for payload in recent]
                                                      for rid, recent in up.layers.recent.items()},
                            "receivedLayers": {d.subscriber.identity: None if d.disabled else d.layer.current
                                               for d in up.down.values()},
                            "subscribedQualities": sorted(models.VideoQuality.Name(q)
                                                          for q in up.announced_qualities or ())}
                           for up in p.tracks.values()]} for p in room.participants.values()]}
        return dict(self.record, rooms=rooms)

    def request_key_frame(self, room_name, identity, track_sid=None, full_intra=False):
        """Asks a publisher for a key frame of its track (its first video track when not named), as
        a subscriber would; False when there is no such track."""
        room = self.rooms.get(room_name)
        participant = room.participants.get(identity) if room else None
        if participant is None:
            return False
        for up in participant.tracks.values():
            if up.sid == track_sid or (track_sid is None and up.info.type == models.VIDEO):
                up.request_keyframe(full_intra=full_intra)
                return True
        return False

    async def set_room_metadata(self, name, metadata):
        room = self.rooms.get(name)
        if room is None:
            return False
        room.metadata = metadata
        for participant in list(room.participants.values()):
            await self.send(participant, room_update=rtc.RoomUpdate(room=room.info()))
        return True

    async def send_data_as(self, room_name, identity, payload, destinations=(), topic=None):
        """A user data packet from a participant, as if its client had sent it. False for nobody of
        that name."""
        room = self.rooms.get(room_name)
        participant = room.participants.get(identity) if room is not None else None
        if participant is None:
            return False
        packet = models.DataPacket(kind=models.DataPacket.RELIABLE, participant_identity=identity,
                                   destination_identities=list(destinations))
        packet.user.payload = payload
        if topic is not None:
            packet.user.topic = topic
        await self.on_data(participant, "_reliable", packet.SerializeToString())
        return True

    async def remove_participant(self, room_name, identity):
        """Sends a participant away, as a room service's removal does. False for nobody of that name."""
        room = self.rooms.get(room_name)
        participant = room.participants.get(identity) if room is not None else None
        if participant is None:
            return False
        await self.send(participant, leave=rtc.LeaveRequest(reason=models.PARTICIPANT_REMOVED,
                                                             action=rtc.LeaveRequest.DISCONNECT))
        await self.remove(participant, models.PARTICIPANT_REMOVED)
        return True

    async def ask_to_leave(self, room_name, identity, action):
        """A leave request with `action` (a LeaveRequest.Action), followed as a server does: after
        "disconnect" the participant is gone; after "resume" only the signal connection closes and
        the session waits for a resume; after "reconnect" the session ends and a new join is
        expected. False for nobody of that name."""
        room = self.rooms.get(room_name)
        participant = room.participants.get(identity) if room is not None else None
        if participant is None:
            return False
        reason = models.SERVER_SHUTDOWN if action != rtc.LeaveRequest.DISCONNECT else models.PARTICIPANT_REMOVED
        ws = participant.ws  # a quick client resumes before this one is closed
        await self.send(participant, leave=rtc.LeaveRequest(
            can_reconnect=action != rtc.LeaveRequest.DISCONNECT, reason=reason, action=action))
        if action == rtc.LeaveRequest.RESUME:
            if ws is not None:
                await ws.close()
        else:
            await self.remove(participant, reason)
        return True

    async def refresh_token(self, room_name, identity, token):
        """Hands a participant a fresh token for its later resumes and joins. False for nobody of
        that name."""
        room = self.rooms.get(room_name)
        participant = room.participants.get(identity) if room is not None else None
        if participant is None or participant.ws is None:
            return False
        await self.send(participant, refresh_token=token)
        return True

    def _track_of(self, room_name, identity, track_sid=None, source=None):
        """(participant, published track) named by its sid, else by its source (the microphone by
        default); None for either that is not there."""
        room = self.rooms.get(room_name)
        participant = room.participants.get(identity) if room is not None else None
        if participant is None:
            return None, None
        if track_sid:
            return participant, participant.tracks.get(track_sid)
        wanted = source if source is not None else models.MICROPHONE
        return participant, next((up for up in participant.tracks.values() if up.info.source == wanted), None)

    async def mute_track(self, room_name, identity, muted, track_sid=None, source=None):
        """Mutes (or unmutes) a published track on the server's authority: its publisher is told
        with a mute request, nothing of it is forwarded while muted, and everyone sees it. The
        track's sid, or None for no such track."""
        participant, up = self._track_of(room_name, identity, track_sid, source)
        if up is None:
            return None
        await self.send(participant, mute=rtc.MuteTrackRequest(sid=up.sid, muted=muted))
        if up.info.muted != muted:
            up.info.muted = muted
            up.levels.clear()
            participant.touch()
            await self.broadcast_update(participant.room, [participant])
        return up.sid

    async def unpublish_track(self, room_name, identity, track_sid=None, source=None):
        """Takes a published track away on the server's authority: its subscribers lose it,
        everyone sees it gone and its publisher is told with track-unpublished. The track's sid, or
        None for no such track."""
        participant, up = self._track_of(room_name, identity, track_sid, source)
        if up is None:
            return None
        await self.unpublish(participant, up)
        await self.send(participant, track_unpublished=rtc.TrackUnpublishedResponse(track_sid=up.sid))
        return up.sid

    async def send_subscribed_quality(self, room_name, identity, qualities, track_sid=None, source=None):
        """Tells a publisher which qualities of a track its subscribers receive ((VideoQuality,
        enabled) pairs; all disabled: nobody receives it). The track's sid, or None."""
        participant, up = self._track_of(room_name, identity, track_sid, source)
        if up is None:
            return None
        subscribed = [rtc.SubscribedQuality(quality=quality, enabled=enabled) for quality, enabled in qualities]
        codec = (up.info.mime_type or "").partition("/")[2] or ("opus" if up.info.type == models.AUDIO else "vp8")
        await self.send(participant, subscribed_quality_update=rtc.SubscribedQualityUpdate(
            track_sid=up.sid, subscribed_qualities=subscribed,
            subscribed_codecs=[rtc.SubscribedCodec(codec=codec, qualities=subscribed)]))
        return up.sid

    async def inject_frames(self, room_name, identity, track_sid, count):
        """Puts `count` frames of the server's own (silence, ending with the room's trailer) into
        one subscriber's copy of an audio track, 20 ms apart, in place of the publisher's frames.
        False when that participant does not receive that track."""
        room = self.rooms.get(room_name)
        participant = room.participants.get(identity) if room is not None else None
        down = participant.subscriptions.get(track_sid) if participant is not None else None
        if down is None or down.up.info.type != models.AUDIO:
            return False
        media = await _load_media()
        payload = INJECTED_AUDIO_FRAME + room.sif_trailer
        mime = down.up.info.mime_type or "audio/opus"
        down.injecting = True
        try:
            for number in range(count):
                packet = media.RtpPacket(sequence_number=number & 0xFFFF, timestamp=(number * 960) & 0xFFFFFFFF,
                                         payload=payload)
                down.forward(packet, mime, source="server")
                await asyncio.sleep(INJECTED_FRAME_INTERVAL)
        finally:
            down.injecting = False
        return True

    async def break_media(self, room_name, identity):
        """A participant's media fails for good on the server's side: its peer connections close
        and, as the connections cannot be restarted, the client is asked to join again in full (a
        leave request with the action "reconnect"). False for nobody of that name."""
        room = self.rooms.get(room_name)
        participant = room.participants.get(identity) if room is not None else None
        if participant is None:
            return False
        self.record["mediaBreaks"].append({"room": room_name, "identity": identity})
        for session in (participant.publisher, participant.subscriber):
            if session is not None:
                await session.close()
        await self.send(participant, leave=rtc.LeaveRequest(can_reconnect=True, reason=models.MEDIA_FAILURE,
                                                             action=rtc.LeaveRequest.RECONNECT))
        return True

    async def silence_media(self, room_name, identity):
        """A participant's media path dies silently: its peer connections stay open on both ends,
        but nothing passes any more (media.silence). False for nobody of that name."""
        room = self.rooms.get(room_name)
        participant = room.participants.get(identity) if room is not None else None
        if participant is None:
            return False
        self.record["mediaBreaks"].append({"room": room_name, "identity": identity, "silent": True})
        media = await _load_media()
        for session in (participant.publisher, participant.subscriber):
            if session is not None:
                media.silence(session)
        return True

    def lose_packets(self, room_name, identity, every):
        """Of the packets forwarded to a participant from now on, every `every`th is lost on the
        way (0: none). False for nobody of that name."""
        room = self.rooms.get(room_name)
        participant = room.participants.get(identity) if room is not None else None
        if participant is None:
            return False
        participant.lose_every = every
        participant.forwarded_to = 0
        return True

    async def hold_offers(self, room_name, identity, held):
        """Keeps a participant (joined or still to join) from its subscriber offers, so its media
        connection cannot come up while the room goes on; the release sends the offer held back."""
        key = (room_name, identity)
        if held:
            self.held_offers.add(key)
            return
        self.held_offers.discard(key)
        room = self.rooms.get(room_name)
        participant = room.participants.get(identity) if room is not None else None
        if participant is not None and participant.offer_held:
            participant.offer_held = False
            await self._negotiate(participant)

    def drop(self, room_name=None, identity=None):
        """Breaks signal connections without a goodbye; the sessions wait for a resume."""
        dropped = 0
        for room in self.rooms.values():
            if room_name not in (None, room.name):
                continue
            for participant in room.participants.values():
                if identity not in (None, participant.identity) or participant.transport is None:
                    continue
                participant.transport.abort()
                dropped += 1
        return dropped
