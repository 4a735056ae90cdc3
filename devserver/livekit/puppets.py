"""Participants the tests (and a person trying the app) drive: each joins a room of this server as a
real client would, over its own WebSocket and peer connection, and publishes a microphone track
carrying a tone.

Control API (under ``/__test__/livekit/``):
- ``POST puppets`` {"room", "identity", "name"?, "frequency"? (Hz, 440 by default)}: joins and
  publishes; answers {"identity", "trackSid"} once the track is published.
- ``POST puppets/leave`` {"room", "identity"}: leaves; {"left": bool}.
- ``POST puppets/stall`` {"room", "identity", "stalled"}: the tone stops (no packet at all is sent,
  as when a sender's capture hangs) or flows again; {"stalled": bool}, 404 for an unknown puppet.
"""

import asyncio
import fractions
import math

import aiohttp

from . import tokens
from .pb import livekit_models_pb2 as models
from .pb import livekit_rtc_pb2 as rtc

SAMPLE_RATE = 48000
FRAME_SAMPLES = 960  # 20 ms
PUBLISH_LIMIT_SECONDS = 15


class Puppet:
    def __init__(self, identity, frequency):
        self.identity = identity
        self.frequency = frequency
        self.session = None
        self.ws = None
        self.publisher = None
        self.subscriber = None
        self.published = asyncio.get_event_loop().create_future()
        self.task = None
        self.tone = None

    async def run(self, url, token, media):
        from aiortc import RTCPeerConnection, RTCSessionDescription

        self.session = aiohttp.ClientSession()
        self.ws = await self.session.ws_connect(f"{url}?access_token={token}&auto_subscribe=0&protocol=12")
        pinger = asyncio.ensure_future(self._ping())
        try:
            async for frame in self.ws:
                if frame.type != aiohttp.WSMsgType.BINARY:
                    continue
                response = rtc.SignalResponse()
                response.ParseFromString(frame.data)
                kind = response.WhichOneof("message")
                if kind == "join":
                    await self._send(add_track=rtc.AddTrackRequest(
                        cid="puppet-tone", name="microphone", type=models.AUDIO, source=models.MICROPHONE))
                elif kind == "track_published":
                    self.publisher = RTCPeerConnection()
                    self.tone = media.ToneTrack(self.frequency)
                    self.publisher.addTrack(self.tone)
                    await self.publisher.setLocalDescription(await self.publisher.createOffer())
                    await self._send(offer=rtc.SessionDescription(
                        type="offer", sdp=self.publisher.localDescription.sdp, id=1))
                    if not self.published.done():
                        self.published.set_result(response.track_published.track.sid)
                elif kind == "answer" and self.publisher is not None:
                    await self.publisher.setRemoteDescription(
                        RTCSessionDescription(sdp=response.answer.sdp, type="answer"))
                elif kind == "offer":
                    if self.subscriber is None:
                        self.subscriber = RTCPeerConnection()
                    await self.subscriber.setRemoteDescription(
                        RTCSessionDescription(sdp=response.offer.sdp, type="offer"))
                    await self.subscriber.setLocalDescription(await self.subscriber.createAnswer())
                    await self._send(answer=rtc.SessionDescription(
                        type="answer", sdp=self.subscriber.localDescription.sdp, id=response.offer.id))
                elif kind == "leave":
                    break
        finally:
            pinger.cancel()
            await self.close()

    async def _send(self, **message):
        await self.ws.send_bytes(rtc.SignalRequest(**message).SerializeToString())

    async def _ping(self):
        while True:
            await asyncio.sleep(5)
            await self._send(ping_req=rtc.Ping(timestamp=0))

    async def close(self):
        for pc in (self.publisher, self.subscriber):
            if pc is not None:
                await pc.close()
        self.publisher = self.subscriber = None
        if self.ws is not None and not self.ws.closed:
            await self._send(leave=rtc.LeaveRequest(reason=models.CLIENT_INITIATED))
            await self.ws.close()
        if self.session is not None:
            await self.session.close()


def tone_track_class():
    """The track class, made once aiortc is loaded."""
    import av
    from aiortc import MediaStreamTrack

    class ToneTrack(MediaStreamTrack):
        kind = "audio"

        def __init__(self, frequency):
            super().__init__()
            self.frequency = frequency
            self.sent = 0
            self.start = None
            self.flowing = asyncio.Event()
            self.flowing.set()

        def stall(self, stalled):
            if stalled:
                self.flowing.clear()
            else:
                self.flowing.set()

        async def recv(self):
            loop = asyncio.get_event_loop()
            if not self.flowing.is_set():
                # Nothing at all is sent meanwhile, as from a sender whose capture hangs.
                await self.flowing.wait()
                self.start = None
            if self.start is None:
                self.start = loop.time() - self.sent / SAMPLE_RATE
            due = self.start + self.sent / SAMPLE_RATE
            if due > loop.time():
                await asyncio.sleep(due - loop.time())
            frame = av.AudioFrame(format="s16", layout="mono", samples=FRAME_SAMPLES)
            step = 2 * math.pi * self.frequency / SAMPLE_RATE
            samples = bytes()
            values = [int(8000 * math.sin(step * (self.sent + i))) for i in range(FRAME_SAMPLES)]
            samples = b"".join(v.to_bytes(2, "little", signed=True) for v in values)
            frame.planes[0].update(samples)
            frame.sample_rate = SAMPLE_RATE
            frame.pts = self.sent
            frame.time_base = fractions.Fraction(1, SAMPLE_RATE)
            self.sent += FRAME_SAMPLES
            return frame

    return ToneTrack


class Puppets:
    def __init__(self, secret):
        self.secret = secret
        self.puppets = {}  # (room, identity) -> Puppet

    async def start(self, host, room, identity, name, frequency, media):
        await self.leave(room, identity)
        if not hasattr(media, "ToneTrack"):
            media.ToneTrack = tone_track_class()
        puppet = Puppet(identity, frequency)
        self.puppets[(room, identity)] = puppet
        token = tokens.mint(self.secret, room, identity, name)
        puppet.task = asyncio.ensure_future(puppet.run(f"http://{host}/livekit/rtc", token, media))
        return await asyncio.wait_for(asyncio.shield(puppet.published), PUBLISH_LIMIT_SECONDS)

    def stall(self, room, identity, stalled):
        puppet = self.puppets.get((room, identity))
        if puppet is None or puppet.tone is None:
            return False
        puppet.tone.stall(stalled)
        return True

    async def leave(self, room, identity):
        puppet = self.puppets.pop((room, identity), None)
        if puppet is None:
            return False
        await puppet.close()
        if puppet.task is not None:
            puppet.task.cancel()
        return True

    async def leave_all(self):
        for room, identity in list(self.puppets):
            await self.leave(room, identity)
