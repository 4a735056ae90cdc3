"""The room's server-side agents, each a participant that joins a room of this server as a client
would (its own WebSocket and peer connections) and carries real sound:

- "meeting-recorder" subscribes to every audio track, decodes and mixes them, and writes the mix as
  Ogg/Opus; when it leaves, the file is served under /__files__/rec/ and a meeting record points to
  it (the recordings endpoints list it, the recording player plays it).
- "voice-translator" publishes one audio track "translation-<lang>" per language asked for, a voice
  from espeak-ng counting in that language (this server translates nothing: the voice stands in
  for a translation, so a listener hears which language's track is playing).
- "ai-assistant" publishes a spoken greeting, repeated; "hold-music" publishes a looping melody.

An agent leaves by itself once it has seen a person in the room and none is left.
"""

import asyncio
import fractions
import io
import logging
import os
import re
import shutil
import tempfile
import time
import wave

import aiohttp

from . import tokens
from .pb import livekit_models_pb2 as models
from .pb import livekit_rtc_pb2 as rtc

log = logging.getLogger("devserver.livekit")

RECORDER = "meeting-recorder"
TRANSLATOR = "voice-translator"
ASSISTANT = "ai-assistant"
HOLD_MUSIC = "hold-music"
SERVICE_IDENTITIES = (RECORDER, TRANSLATOR, ASSISTANT, HOLD_MUSIC)
NAMES = {RECORDER: "Recorder", TRANSLATOR: "Translator", ASSISTANT: "AI assistant", HOLD_MUSIC: "Hold music"}

SAMPLE_RATE = 48000
FRAME_SAMPLES = 960  # 20 ms
JOIN_LIMIT_SECONDS = 15
# An agent in a room no person ever joins leaves after this long.
LONELY_LIMIT_SECONDS = 300
# A track's decoded audio is mixed once this much of it is buffered, so network jitter does not
# cut the mix into pieces.
MIX_PREFETCH_FRAMES = 3
SPEECH_PAUSE_SECONDS = 1.0
GREETING_PAUSE_SECONDS = 12.0
ASSISTANT_GREETING = "Hello, I am your assistant. Ask me anything during the call."
_LANG_CODE = re.compile(r"^[a-z]{2,3}$")


def is_language(code):
    return isinstance(code, str) and bool(_LANG_CODE.match(code))


def _np():
    import numpy
    return numpy


# ---- sound --------------------------------------------------------------------------------------

async def speech(text, lang):
    """`text` spoken by espeak-ng in the language `lang` (a code checked by the caller), as mono
    16-bit samples at 48 kHz; an unknown language falls back to English. Empty without espeak-ng."""
    np = _np()
    program = shutil.which("espeak-ng")
    if program is None:
        log.warning("espeak-ng is not installed: agents publish silence")
        return np.zeros(0, dtype=np.int16)
    for voice in (lang, "en"):
        process = await asyncio.create_subprocess_exec(
            program, "-v", voice, "--stdout", "--", text,
            stdout=asyncio.subprocess.PIPE, stderr=asyncio.subprocess.DEVNULL)
        data, _ = await process.communicate()
        if process.returncode == 0 and data:
            break
    else:
        return np.zeros(0, dtype=np.int16)
    try:
        with wave.open(io.BytesIO(data)) as reader:
            rate = reader.getframerate()
            raw = reader.readframes(reader.getnframes())
    except (wave.Error, EOFError):
        # espeak-ng writes its WAV header before it knows the length; read the samples after it.
        rate, raw = 22050, data[44:]
    samples = np.frombuffer(raw[:len(raw) // 2 * 2], dtype="<i2").astype(np.float64)
    if not len(samples):
        return np.zeros(0, dtype=np.int16)
    out_length = int(len(samples) * SAMPLE_RATE / rate)
    resampled = np.interp(np.arange(out_length) * rate / SAMPLE_RATE, np.arange(len(samples)), samples)
    return resampled.astype(np.int16)


def melody():
    """A short arpeggio with soft note edges, looped by the hold-music track."""
    np = _np()
    notes = (523.25, 659.25, 783.99, 1046.5, 783.99, 659.25)
    length = int(0.3 * SAMPLE_RATE)
    t = np.arange(length) / SAMPLE_RATE
    envelope = np.minimum(1.0, np.minimum(t, t[::-1]) / 0.02)
    return np.concatenate([(6000 * envelope * np.sin(2 * np.pi * f * t)).astype(np.int16) for f in notes])


def source_track_class():
    """The paced audio track class, made once aiortc is loaded: it plays `clip` (mono 16-bit samples
    at 48 kHz) again and again with `pause` seconds of silence between."""
    import av
    from aiortc import MediaStreamTrack

    np = _np()

    class ClipTrack(MediaStreamTrack):
        kind = "audio"

        def __init__(self, clip, pause):
            super().__init__()
            silence = np.zeros(int(pause * SAMPLE_RATE), dtype=np.int16)
            loop = np.concatenate([clip.astype(np.int16), silence])
            if len(loop) < FRAME_SAMPLES:
                loop = np.zeros(FRAME_SAMPLES, dtype=np.int16)
            self.loop = loop
            self.position = 0
            self.sent = 0
            self.start = None

        async def recv(self):
            event_loop = asyncio.get_event_loop()
            if self.start is None:
                self.start = event_loop.time()
            due = self.start + self.sent / SAMPLE_RATE
            if due > event_loop.time():
                await asyncio.sleep(due - event_loop.time())
            indices = (self.position + np.arange(FRAME_SAMPLES)) % len(self.loop)
            self.position = (self.position + FRAME_SAMPLES) % len(self.loop)
            frame = av.AudioFrame(format="s16", layout="mono", samples=FRAME_SAMPLES)
            frame.planes[0].update(self.loop[indices].astype("<i2").tobytes())
            frame.sample_rate = SAMPLE_RATE
            frame.pts = self.sent
            frame.time_base = fractions.Fraction(1, SAMPLE_RATE)
            self.sent += FRAME_SAMPLES
            return frame

    return ClipTrack


class OggOpusWriter:
    """The recorder's mix: 20 ms frames in, an Ogg/Opus file out."""

    def __init__(self, path):
        import av
        self._av = av
        self.container = av.open(path, "w", format="ogg")
        self.stream = self.container.add_stream("libopus", rate=SAMPLE_RATE, layout="mono")
        self.stream.bit_rate = 32000
        self.frames = 0

    def write(self, samples):
        frame = self._av.AudioFrame(format="s16", layout="mono", samples=len(samples))
        frame.planes[0].update(samples.astype("<i2").tobytes())
        frame.sample_rate = SAMPLE_RATE
        frame.pts = self.frames * FRAME_SAMPLES
        frame.time_base = fractions.Fraction(1, SAMPLE_RATE)
        self.frames += 1
        for packet in self.stream.encode(frame):
            self.container.mux(packet)

    def close(self):
        for packet in self.stream.encode(None):
            self.container.mux(packet)
        self.container.close()


class Mixer:
    """Decoded audio of each subscribed track, summed 20 ms at a time in real time."""

    def __init__(self, writer):
        self.writer = writer
        self.buffers = {}   # track id -> [numpy chunks]
        self.playing = set()
        self.task = None
        self.received = 0   # samples decoded so far, all tracks together

    def push(self, key, frame):
        np = _np()
        data = frame.to_ndarray()
        if data.dtype != np.int16:
            data = (np.clip(data, -1.0, 1.0) * 32767).astype(np.int16)
        channels = len(frame.layout.channels)
        samples = data.reshape(-1)
        if channels > 1:
            samples = samples.reshape(-1, channels).mean(axis=1).astype(np.int16)
        self.buffers.setdefault(key, []).append(samples)
        self.received += len(samples)

    def _take(self, key):
        np = _np()
        chunks = self.buffers.get(key) or []
        buffered = sum(len(c) for c in chunks)
        if key not in self.playing and buffered < MIX_PREFETCH_FRAMES * FRAME_SAMPLES:
            return None
        if buffered < FRAME_SAMPLES:
            self.playing.discard(key)  # ran dry: buffer again before playing on
            return None
        self.playing.add(key)
        joined = np.concatenate(chunks)
        self.buffers[key] = [joined[FRAME_SAMPLES:]]
        return joined[:FRAME_SAMPLES]

    def tick(self):
        np = _np()
        mix = np.zeros(FRAME_SAMPLES, dtype=np.int32)
        for key in list(self.buffers):
            taken = self._take(key)
            if taken is not None:
                mix += taken
        self.writer.write(np.clip(mix, -32768, 32767).astype(np.int16))

    async def run(self):
        loop = asyncio.get_event_loop()
        start = loop.time()
        ticks = 0
        while True:
            ticks += 1
            due = start + ticks * FRAME_SAMPLES / SAMPLE_RATE
            if due > loop.time():
                await asyncio.sleep(due - loop.time())
            self.tick()


# ---- the participant ----------------------------------------------------------------------------

class Agent:
    """One agent in one room. `tracks` maps a track name to the track it publishes at once;
    `mixer`, when given, receives every subscribed audio track decoded."""

    def __init__(self, room, identity, tracks=None, mixer=None):
        self.room = room
        self.identity = identity
        self.tracks = dict(tracks or {})
        self.mixer = mixer
        self.session = None
        self.ws = None
        self.publisher = None
        self.subscriber = None
        self.joined = asyncio.get_event_loop().create_future()
        self.done = asyncio.get_event_loop().create_future()
        self.task = None
        self.published = {}   # track name -> sid
        self._pending = {}    # cid -> (name, track)
        self._to_offer = []
        self._negotiator = None
        self._answer_due = None
        self._offers = 0
        self._others = set()
        self._seen_person = False
        self.people = {}      # identity -> name of everyone but the agents seen in the room
        self._readers = []

    async def run(self, url, token):
        try:
            await self._run(url, token)
        except Exception as error:  # an agent's failure never takes the server down
            log.warning("agent %s in %s: %s", self.identity, self.room, error)
            if not self.joined.done():
                self.joined.set_exception(error)
        finally:
            await self.close()
            if not self.done.done():
                self.done.set_result(True)

    async def _run(self, url, token):
        self.session = aiohttp.ClientSession()
        auto = "1" if self.mixer is not None else "0"
        self.ws = await self.session.ws_connect(f"{url}?access_token={token}&auto_subscribe={auto}&protocol=12")
        pinger = asyncio.ensure_future(self._ping())
        lonely = asyncio.get_event_loop().call_later(LONELY_LIMIT_SECONDS, self._leave_if_alone)
        try:
            async for frame in self.ws:
                if frame.type != aiohttp.WSMsgType.BINARY:
                    continue
                response = rtc.SignalResponse()
                response.ParseFromString(frame.data)
                if await self._on_signal(response):
                    break
        finally:
            lonely.cancel()
            pinger.cancel()

    async def _on_signal(self, response):
        kind = response.WhichOneof("message")
        if kind == "join":
            self._note_participants(response.join.other_participants)
            if not self.joined.done():
                self.joined.set_result(True)
            for name, track in list(self.tracks.items()):
                await self.publish(name, track)
        elif kind == "update":
            self._note_participants(response.update.participants)
            if self._seen_person and not any(i not in SERVICE_IDENTITIES for i in self._others):
                return True
        elif kind == "track_published":
            await self._on_track_published(response.track_published)
        elif kind == "answer":
            if self._answer_due is not None and not self._answer_due.done():
                self._answer_due.set_result(response.answer.sdp)
        elif kind == "offer":
            await self._answer(response.offer)
        elif kind == "leave":
            return True
        return False

    def _leave_if_alone(self):
        if not self._seen_person and self.task is not None:
            self.task.cancel()

    def _note_participants(self, participants):
        for p in participants:
            if p.identity == self.identity:
                continue
            if p.state == models.ParticipantInfo.DISCONNECTED:
                self._others.discard(p.identity)
            else:
                self._others.add(p.identity)
                if p.identity not in SERVICE_IDENTITIES:
                    self._seen_person = True
                    self.people[p.identity] = p.name or p.identity

    async def publish(self, name, track):
        """Announces `track` under `name`; the media follows once the server takes it."""
        self.tracks[name] = track
        self._pending[track.id] = (name, track)
        await self._send(add_track=rtc.AddTrackRequest(cid=track.id, name=name, type=models.AUDIO,
                                                       source=models.MICROPHONE))

    async def _on_track_published(self, published):
        entry = self._pending.pop(published.cid, None)
        if entry is None:
            return
        name, track = entry
        self.published[name] = published.track.sid
        self._to_offer.append(track)
        if self._negotiator is None or self._negotiator.done():
            self._negotiator = asyncio.ensure_future(self._negotiate())

    async def _negotiate(self):
        """Offers the publisher connection until every published track is in it, one offer at a time:
        a new offer waits for the answer to the last."""
        from aiortc import RTCPeerConnection, RTCSessionDescription

        from . import media
        while self._to_offer:
            if self.publisher is None:
                self.publisher = RTCPeerConnection()
            while self._to_offer:
                sender = self.publisher.addTrack(self._to_offer.pop(0))
                transceiver = next(t for t in self.publisher.getTransceivers() if t.sender is sender)
                media.share_bundled_transport(self.publisher, transceiver)
            self._answer_due = asyncio.get_event_loop().create_future()
            await self.publisher.setLocalDescription(await self.publisher.createOffer())
            self._offers += 1
            await self._send(offer=rtc.SessionDescription(type="offer", sdp=self.publisher.localDescription.sdp,
                                                          id=self._offers))
            answer = await asyncio.wait_for(self._answer_due, JOIN_LIMIT_SECONDS)
            await self.publisher.setRemoteDescription(RTCSessionDescription(sdp=answer, type="answer"))

    async def _answer(self, offer):
        from aiortc import RTCPeerConnection, RTCSessionDescription
        if self.subscriber is None:
            self.subscriber = RTCPeerConnection()
            if self.mixer is not None:
                self.subscriber.on("track", self._on_remote_track)
                self.subscriber.on("connectionstatechange", self._start_receivers)
        await self.subscriber.setRemoteDescription(RTCSessionDescription(sdp=offer.sdp, type="offer"))
        await self.subscriber.setLocalDescription(await self.subscriber.createAnswer())
        await self._send(answer=rtc.SessionDescription(type="answer", sdp=self.subscriber.localDescription.sdp,
                                                       id=offer.id))
        if self.mixer is not None:
            await self._start_receivers()

    async def _start_receivers(self):
        from . import media
        if self.subscriber is not None and self.subscriber.connectionState == "connected":
            await media.start_waiting_receivers(self.subscriber)

    def _on_remote_track(self, track):
        if track.kind != "audio":
            return
        # This server's receivers forward without decoding; the recorder's must decode.
        for transceiver in self.subscriber.getTransceivers():
            transceiver.receiver.keeps_decoder = True
        self._readers.append(asyncio.ensure_future(self._read(track)))

    async def _read(self, track):
        from aiortc.mediastreams import MediaStreamError
        try:
            while True:
                frame = await track.recv()
                self.mixer.push(id(track), frame)
        except MediaStreamError:
            pass

    async def _send(self, **message):
        if self.ws is not None and not self.ws.closed:
            await self.ws.send_bytes(rtc.SignalRequest(**message).SerializeToString())

    async def _ping(self):
        while True:
            await asyncio.sleep(5)
            await self._send(ping_req=rtc.Ping(timestamp=int(time.time() * 1000)))

    async def close(self):
        if self._negotiator is not None:
            self._negotiator.cancel()
        for reader in self._readers:
            reader.cancel()
        self._readers = []
        for pc in (self.publisher, self.subscriber):
            if pc is not None:
                await pc.close()
        self.publisher = self.subscriber = None
        if self.ws is not None and not self.ws.closed:
            await self._send(leave=rtc.LeaveRequest(reason=models.CLIENT_INITIATED))
            await self.ws.close()
        if self.session is not None:
            await self.session.close()
            self.session = None


class Recording:
    """The recorder's file while it records, and what is left of it afterwards."""

    def __init__(self, room, started_by):
        self.room = room
        self.started_by = started_by
        self.folder = tempfile.mkdtemp(prefix="zorva-rec-")
        self.path = os.path.join(self.folder, "mix.ogg")
        self.writer = OggOpusWriter(self.path)
        self.mixer = Mixer(self.writer)
        self.started_at = time.time()
        self.people = {}   # identity -> name, filled when the recorder leaves

    def finish(self):
        """Closes the file; its bytes (None when nothing was mixed) and its length in seconds."""
        if self.mixer.task is not None:
            self.mixer.task.cancel()
        try:
            self.writer.close()
            with open(self.path, "rb") as f:
                data = f.read()
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)
        seconds = self.writer.frames * FRAME_SAMPLES / SAMPLE_RATE
        return (data if self.writer.frames else None), seconds


# ---- the registry -------------------------------------------------------------------------------

class Agents:
    """The agents present, by (room, identity). `on_recording(recording, data, seconds)` is called
    when a recorder leaves."""

    def __init__(self, secret, on_recording=None):
        self.secret = secret
        self.agents = {}
        self.recordings = {}   # room -> Recording
        self.filed = {}        # room -> what on_recording answered for its last recording
        self.on_recording = on_recording
        self._track_class = None
        self._greeting = None
        self._voices = {}      # lang -> samples

    def present(self, room, identity):
        agent = self.agents.get((room, identity))
        return agent is not None and not agent.done.done()

    async def _tracks(self):
        from .server import _load_media
        await _load_media()
        if self._track_class is None:
            self._track_class = source_track_class()
        return self._track_class

    async def _voice(self, lang):
        if lang not in self._voices:
            self._voices[lang] = await speech("1, 2, 3, 4, 5", lang)
        return self._voices[lang]

    async def _start(self, host, room, identity, tracks=None, mixer=None):
        agent = Agent(room, identity, tracks, mixer)
        self.agents[(room, identity)] = agent
        token = tokens.mint(self.secret, room, identity, NAMES[identity])
        agent.task = asyncio.ensure_future(agent.run(f"http://{host}/livekit/rtc", token))
        agent.done.add_done_callback(lambda _: self._ended(room, identity, agent))
        await asyncio.wait_for(asyncio.shield(agent.joined), JOIN_LIMIT_SECONDS)
        return agent

    def _ended(self, room, identity, agent):
        if self.agents.get((room, identity)) is agent:
            del self.agents[(room, identity)]
        if identity == RECORDER:
            recording = self.recordings.pop(room, None)
            if recording is not None:
                recording.people = dict(agent.people)
                data, seconds = recording.finish()
                if data is not None and self.on_recording is not None:
                    self.filed[room] = self.on_recording(recording, data, seconds)

    async def start_recorder(self, host, room, started_by):
        if self.present(room, RECORDER):
            return
        recording = Recording(room, started_by)
        await self._tracks()
        self.recordings[room] = recording
        recording.mixer.task = asyncio.ensure_future(recording.mixer.run())
        try:
            await self._start(host, room, RECORDER, mixer=recording.mixer)
        except Exception:
            await self.stop(room, RECORDER)
            raise

    async def start_translator(self, host, room):
        if not self.present(room, TRANSLATOR):
            await self._tracks()
            await self._start(host, room, TRANSLATOR)

    async def translate_to(self, room, lang):
        """Publishes "translation-<lang>" unless the translator has it; False without a translator."""
        if not _LANG_CODE.match(lang):
            raise ValueError("not a language code")
        agent = self.agents.get((room, TRANSLATOR))
        if agent is None or agent.done.done():
            return False
        name = f"translation-{lang}"
        if name not in agent.tracks:
            track_class = await self._tracks()
            await agent.publish(name, track_class(await self._voice(lang), SPEECH_PAUSE_SECONDS))
        return True

    async def start_assistant(self, host, room):
        if not self.present(room, ASSISTANT):
            track_class = await self._tracks()
            if self._greeting is None:
                self._greeting = await speech(ASSISTANT_GREETING, "en")
            await self._start(host, room, ASSISTANT, {"assistant": track_class(self._greeting,
                                                                                GREETING_PAUSE_SECONDS)})

    async def start_hold_music(self, host, room):
        if not self.present(room, HOLD_MUSIC):
            track_class = await self._tracks()
            await self._start(host, room, HOLD_MUSIC, {"music": track_class(melody(), 0.5)})

    async def stop(self, room, identity):
        agent = self.agents.get((room, identity))
        if agent is None:
            recording = self.recordings.pop(room, None) if identity == RECORDER else None
            if recording is not None:
                recording.finish()
            return False
        if agent.task is not None:
            agent.task.cancel()
            try:
                await agent.task
            except (asyncio.CancelledError, Exception):
                pass
        await agent.close()
        if not agent.done.done():
            agent.done.set_result(True)
        self._ended(room, identity, agent)  # files the recording now (the done callback finds it filed)
        return True

    def snapshot(self):
        return {"agents": [{"room": room, "identity": identity} for room, identity in self.agents],
                "recordings": {room: {"heardSeconds": round(r.mixer.received / SAMPLE_RATE, 2)}
                               for room, r in self.recordings.items()}}

    async def stop_all(self, keep_recordings=True):
        """Every agent leaves; their recordings are filed, or dropped when not `keep_recordings`."""
        if not keep_recordings:
            self.filed.clear()
            for room in list(self.recordings):
                self.recordings.pop(room).finish()
        for room, identity in list(self.agents):
            await self.stop(room, identity)
        for room in list(self.recordings):
            self.recordings.pop(room).finish()
