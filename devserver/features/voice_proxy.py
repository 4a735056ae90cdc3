"""The realtime voice proxy, "/voice/realtime-proxy": a WebSocket carrying JSON events in the
OpenAI Realtime format, with a scripted peer in place of the AI model (no model, no transcription).

Upgrade: ``?token=<access token>[&billingSessionId=<id>]``. A missing or unknown token is 401; a
billing session id that is not one of the user's open billing sessions is 403; both before the
upgrade, with a JSON error body.

Client events: "session.update" must come first. Known types only; "session" keys from the
protocol's set; "input_audio_buffer.append" carries "audio" as padded standard Base64 of whole
16-bit samples; "conversation.item.create" carries a user "message" of "input_text" parts or a
"function_call_output" whose "call_id" is a call the peer made and nobody answered yet. A violation
is answered with {"type": "error", "error": {"type": "invalid_request_error", "message", "event"}}
and changes nothing. Every frame either way is journaled (kind "voice"; appended audio as its byte
count).

The scripted peer:
- each "response.create" gets a reply: "response.created", transcript deltas and done, the reply
  audio in several deltas (espeak-ng speech resampled to 24 kHz mono 16-bit; a tone without it),
  "response.audio.done", "response.done";
- an energy-based server VAD over the appended audio: speech then "silence_duration_ms" of quiet
  gives "input_audio_buffer.speech_started"/"speech_stopped"/"committed", a user item, its
  transcription (a fixed text) and, when "create_response" is on, a reply.

Control API (tests):
- POST /__test__/voice/script {"frames": [...], "onConnect"?: true, "after"?: {"type", "nth"?}}:
  frames sent at the next upgrade, or after the nth (1 by default) client event of a type; frames
  after a "response.create" replace the default reply. A frame is an object sent as JSON, a text
  sent as it is, or {"binary": <Base64>} sent as a binary frame. Function-call frames the peer
  sends open calls that a "function_call_output" may answer.
- POST /__test__/voice/push {"frames": [...], "userId"?}: sends frames to the open connections now.
- POST /__test__/voice/close {"code"?, "userId"?}: the server closes the connections with a code
  (1000 by default).
- POST /__test__/voice/refuse {"count"?, "status"?}: the next upgrades are refused (503 by default).
- POST /__test__/voice/reply {"text"?, "chunks"?}: the default reply's transcript and number of
  audio deltas.
- GET /__test__/voice/connections: the open connections {"id", "userId", "billingSessionId",
  "configured", "session"}.
"""

import asyncio
import base64
import binascii
import itertools
import json
import logging
import math
import shutil
import struct
import subprocess

from aiohttp import WSMsgType, web

from ..auth import state_of
from ..control import PREFIX
from ..errors import bad_request, json_error, read_json
from .billing_sessions import is_open_session

log = logging.getLogger("devserver.voice")

PATH = "/voice/realtime-proxy"
KEY = "voice_proxy"
SAMPLE_RATE = 24000
DEFAULT_REPLY = "Hello, this is the local voice peer."
USER_TRANSCRIPT = "Spoken words (scripted transcription)"

CLIENT_TYPES = {
    "session.update", "input_audio_buffer.append", "input_audio_buffer.clear", "input_audio_buffer.commit",
    "conversation.item.create", "response.create", "response.cancel",
}
SESSION_KEYS = {
    "modalities", "instructions", "voice", "input_audio_format", "output_audio_format",
    "input_audio_transcription", "turn_detection", "tools", "tool_choice", "temperature",
    "max_response_output_tokens",
}
# A 20 ms window whose RMS is above this counts as speech.
VAD_RMS_THRESHOLD = 500


class Invalid(Exception):
    pass


def _seed(state):
    previous = state.data.get(KEY)
    connections = previous["connections"] if previous else {}
    state.data[KEY] = {"connections": connections, "scripts": [], "refuse": [0, 503],
                       "reply": {"text": DEFAULT_REPLY, "chunks": 4}}


def _data(state):
    if KEY not in state.data:
        _seed(state)
    return state.data[KEY]


def _user_has_open_billing_session(state, user_id, session_id):
    """Whether billing core knows `session_id` as an open session of `user_id`."""
    return is_open_session(state, user_id, session_id)


# ---- audio ----------------------------------------------------------------------------------

_speech_cache = {}


def _tone(seconds=1.0, frequency=440.0):
    count = int(SAMPLE_RATE * seconds)
    return b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * frequency * i / SAMPLE_RATE)))
                    for i in range(count))


def _resample(pcm, rate):
    """16-bit mono PCM from `rate` to 24 kHz by linear interpolation."""
    if rate == SAMPLE_RATE or not pcm:
        return pcm
    samples = struct.unpack("<%dh" % (len(pcm) // 2), pcm[: len(pcm) // 2 * 2])
    out_count = int(len(samples) * SAMPLE_RATE / rate)
    out = bytearray()
    for i in range(out_count):
        position = i * rate / SAMPLE_RATE
        j = int(position)
        frac = position - j
        a = samples[min(j, len(samples) - 1)]
        b = samples[min(j + 1, len(samples) - 1)]
        out += struct.pack("<h", int(round(a + (b - a) * frac)))
    return bytes(out)


def _wav_pcm(wav):
    """(pcm, rate) of a mono 16-bit WAV; espeak-ng writes its sizes as unknown, so the data chunk
    runs to the end."""
    if wav[:4] != b"RIFF" or wav[8:12] != b"WAVE":
        raise ValueError("not a WAV file")
    offset, rate = 12, None
    while offset + 8 <= len(wav):
        chunk, size = wav[offset:offset + 4], struct.unpack("<I", wav[offset + 4:offset + 8])[0]
        if chunk == b"fmt ":
            rate = struct.unpack("<I", wav[offset + 12:offset + 16])[0]
        elif chunk == b"data":
            return wav[offset + 8:], rate
        offset += 8 + size
    raise ValueError("no data chunk")


def speech(text):
    """The reply's audio: espeak-ng's speech at 24 kHz, or a one-second tone without it."""
    if text in _speech_cache:
        return _speech_cache[text]
    pcm = None
    if shutil.which("espeak-ng"):
        try:
            wav = subprocess.run(["espeak-ng", "--stdout", text], capture_output=True, timeout=20, check=True).stdout
            data, rate = _wav_pcm(wav)
            pcm = _resample(data[: len(data) // 2 * 2], rate or 22050)
        except (OSError, ValueError, subprocess.SubprocessError) as error:
            log.warning("espeak-ng failed, using a tone: %s", error)
    if not pcm:
        pcm = _tone()
    _speech_cache[text] = pcm
    return pcm


def _rms(pcm):
    count = len(pcm) // 2
    if count == 0:
        return 0.0
    samples = struct.unpack("<%dh" % count, pcm[: count * 2])
    return math.sqrt(sum(s * s for s in samples) / count)


# ---- one connection -------------------------------------------------------------------------

_ids = itertools.count(1)


class Connection:
    def __init__(self, state, ws, user_id, billing_session_id):
        self.state = state
        self.ws = ws
        self.id = "voice_%d" % next(_ids)
        self.user_id = user_id
        self.billing_session_id = billing_session_id
        self.close_code = 1000  # what the server closes with when the control API ends it
        self.session = None
        self.open_calls = set()
        self.counts = {}
        self.items = itertools.count(1)
        # Server VAD over the appended audio, measured in audio time, not wall time.
        self.pending = b""
        self.in_speech = False
        self.speech_ms = 0
        self.quiet_ms = 0

    def describe(self):
        return {"id": self.id, "userId": self.user_id, "billingSessionId": self.billing_session_id,
                "configured": self.session is not None, "session": self.session}

    def journal(self, direction, frame):
        self.state.record("voice", direction=direction, connection=self.id, userId=self.user_id, frame=frame)

    async def send(self, frame):
        if self.ws.closed:
            return
        if isinstance(frame, dict) and set(frame) == {"binary"}:
            data = base64.b64decode(frame["binary"])
            self.journal("out", {"binary": len(data)})
            try:
                await self.ws.send_bytes(data)
            except ConnectionResetError:
                pass
            return
        if isinstance(frame, dict):
            kind = frame.get("type")
            if isinstance(kind, str) and kind.startswith("response.function_call_arguments") \
                    and isinstance(frame.get("call_id"), str):
                self.open_calls.add(frame["call_id"])
            text = json.dumps(frame)
            self.journal("out", _journal_form(frame))
        else:
            text = str(frame)
            self.journal("out", {"text": text})
        try:
            await self.ws.send_str(text)
        except ConnectionResetError:
            pass  # the client left while the peer was talking

    async def send_all(self, frames):
        for frame in frames:
            await self.send(frame)

    async def error(self, message, event=None):
        await self.send({"type": "error", "error": {"type": "invalid_request_error", "message": message,
                                                     "event": event}})

    # -- client events --

    async def on_text(self, text):
        try:
            event = json.loads(text)
        except ValueError:
            self.journal("in", {"text": text[:200]})
            await self.error("frame is not JSON")
            return
        self.journal("in", _journal_form(event))
        if not isinstance(event, dict):
            await self.error("frame is not an object")
            return
        kind = event.get("type")
        try:
            await self.handle(kind, event)
        except Invalid as fault:
            await self.error(str(fault), kind if isinstance(kind, str) else None)
            return
        self.counts[kind] = self.counts.get(kind, 0) + 1
        scripted = await self.run_scripts(kind)
        if kind == "response.create" and not scripted:
            await self.reply()

    async def handle(self, kind, event):
        if not isinstance(kind, str) or kind not in CLIENT_TYPES:
            raise Invalid("unknown event type")
        if self.session is None and kind != "session.update":
            raise Invalid("session.update must come first")
        if kind == "session.update":
            session = event.get("session")
            if not isinstance(session, dict):
                raise Invalid("session must be an object")
            unknown = sorted(set(session) - SESSION_KEYS)
            if unknown:
                raise Invalid("unknown session keys: " + ", ".join(unknown))
            if "tools" in session and not isinstance(session["tools"], list):
                raise Invalid("tools must be a list")
            if "turn_detection" in session and not isinstance(session["turn_detection"], (dict, type(None))):
                raise Invalid("turn_detection must be an object")
            self.session = dict(self.session or {}, **session)
        elif kind == "input_audio_buffer.append":
            audio = event.get("audio")
            if not isinstance(audio, str) or len(audio) % 4 != 0:
                raise Invalid("audio must be padded Base64")
            try:
                pcm = base64.b64decode(audio, validate=True)
            except (binascii.Error, ValueError):
                raise Invalid("audio must be padded Base64") from None
            if len(pcm) % 2 != 0:
                raise Invalid("audio must hold whole 16-bit samples")
            await self.vad(pcm)
        elif kind == "input_audio_buffer.clear":
            self.pending, self.in_speech, self.speech_ms, self.quiet_ms = b"", False, 0, 0
        elif kind == "conversation.item.create":
            item = event.get("item")
            if not isinstance(item, dict):
                raise Invalid("item must be an object")
            if item.get("type") == "message":
                content = item.get("content")
                if item.get("role") != "user" or not isinstance(content, list) or not content or not all(
                        isinstance(p, dict) and p.get("type") == "input_text" and isinstance(p.get("text"), str)
                        for p in content):
                    raise Invalid("a message item is a user's input_text parts")
            elif item.get("type") == "function_call_output":
                call_id = item.get("call_id")
                if not isinstance(call_id, str) or call_id not in self.open_calls:
                    raise Invalid("call_id does not match an open call")
                if not isinstance(item.get("output"), str):
                    raise Invalid("output must be a string")
                self.open_calls.discard(call_id)
            else:
                raise Invalid("unknown item type")

    # -- scripted peer --

    async def run_scripts(self, kind):
        data = _data(self.state)
        ran = False
        for script in list(data["scripts"]):
            after = script.get("after")
            if after and after["type"] == kind and self.counts.get(kind) == after.get("nth", 1):
                data["scripts"].remove(script)
                await self.send_all(script["frames"])
                ran = True
        return ran

    async def reply(self):
        settings = _data(self.state)["reply"]
        text = settings["text"]
        chunks = max(1, int(settings["chunks"]))
        response_id = "resp_%d" % next(self.items)
        item_id = "item_ai_%d" % next(self.items)
        await self.send({"type": "response.created", "response": {"id": response_id}})
        words = text.split(" ")
        for i, word in enumerate(words):
            await self.send({"type": "response.audio_transcript.delta", "item_id": item_id,
                             "delta": word if i == 0 else " " + word})
        pcm = speech(text)
        size = max(2, (len(pcm) // chunks + 1) // 2 * 2)
        for offset in range(0, len(pcm), size):
            await self.send({"type": "response.audio.delta", "item_id": item_id,
                             "delta": base64.b64encode(pcm[offset:offset + size]).decode("ascii")})
        await self.send({"type": "response.audio_transcript.done", "item_id": item_id, "transcript": text})
        await self.send({"type": "response.audio.done", "item_id": item_id})
        await self.send({"type": "response.done", "response": {"id": response_id, "status": "completed"}})

    async def vad(self, pcm):
        turn = (self.session or {}).get("turn_detection") or {}
        silence_ms = turn.get("silence_duration_ms", 500) if isinstance(turn, dict) else 500
        self.pending += pcm
        window = SAMPLE_RATE * 2 // 50  # 20 ms
        while len(self.pending) >= window:
            frame, self.pending = self.pending[:window], self.pending[window:]
            loud = _rms(frame) > VAD_RMS_THRESHOLD
            if loud:
                if not self.in_speech:
                    self.in_speech = True
                    self.speech_ms = 0
                    await self.send({"type": "input_audio_buffer.speech_started"})
                self.speech_ms += 20
                self.quiet_ms = 0
            elif self.in_speech:
                self.quiet_ms += 20
                if self.quiet_ms >= silence_ms:
                    self.in_speech = False
                    await self.end_of_turn(turn)

    async def end_of_turn(self, turn):
        item_id = "item_user_%d" % next(self.items)
        await self.send({"type": "input_audio_buffer.speech_stopped", "item_id": item_id})
        await self.send({"type": "input_audio_buffer.committed", "item_id": item_id})
        await self.send({"type": "conversation.item.created",
                         "item": {"id": item_id, "type": "message", "role": "user", "content": []}})
        transcription = (self.session or {}).get("input_audio_transcription")
        if isinstance(transcription, dict):
            event = {"type": "conversation.item.input_audio_transcription.completed", "item_id": item_id,
                     "transcript": USER_TRANSCRIPT}
            if isinstance(transcription.get("language"), str):
                event["language"] = transcription["language"]
            await self.send(event)
        if isinstance(turn, dict) and turn.get("create_response"):
            await self.reply()


def _journal_form(event):
    """The event as journaled: appended audio and reply audio as their byte counts."""
    if not isinstance(event, dict):
        return event
    form = dict(event)
    for key in ("audio", "delta"):
        if key in form and event.get("type") in ("input_audio_buffer.append", "response.audio.delta") \
                and isinstance(form[key], str):
            form[key] = {"base64Chars": len(form[key])}
    return form


# ---- routes ---------------------------------------------------------------------------------

async def realtime_proxy(request):
    state = state_of(request)
    data = _data(state)
    if data["refuse"][0] > 0:
        data["refuse"][0] -= 1
        raise json_error(data["refuse"][1], "refused", "Voice proxy refused by test")
    token = request.query.get("token", "")
    user_id = state.user_for_access_token(token) if token else None
    if user_id is None or user_id not in state.users:
        state.record("voice", event="upgrade_refused", reason="invalid token")
        raise json_error(401, "invalid_token", "Invalid or expired access token")
    billing_session_id = request.query.get("billingSessionId")
    if billing_session_id is not None and not _user_has_open_billing_session(state, user_id, billing_session_id):
        state.record("voice", event="upgrade_refused", reason="unknown billing session", userId=user_id)
        raise json_error(403, "billing_session_invalid", "Billing session is not open")

    ws = web.WebSocketResponse(max_msg_size=16 * 1024 * 1024)
    await ws.prepare(request)
    connection = Connection(state, ws, user_id, billing_session_id)
    data["connections"][connection.id] = connection
    state.record("voice", event="connect", connection=connection.id, userId=user_id,
                 billingSessionId=billing_session_id)
    try:
        for script in list(data["scripts"]):
            if script.get("onConnect"):
                data["scripts"].remove(script)
                await connection.send_all(script["frames"])
        async for message in ws:
            if message.type == WSMsgType.TEXT:
                await connection.on_text(message.data)
            elif message.type == WSMsgType.BINARY:
                connection.journal("in", {"binary": len(message.data)})
                await connection.error("binary frames are not accepted")
            elif message.type == WSMsgType.ERROR:
                break
        if not ws.closed:
            await ws.close(code=connection.close_code)
    finally:
        data["connections"].pop(connection.id, None)
        state.record("voice", event="disconnect", connection=connection.id, userId=user_id,
                     code=ws.close_code)
    return ws


def _connections(state, user_id):
    return [c for c in _data(state)["connections"].values() if user_id is None or c.user_id == user_id]


def _frames(body):
    frames = body.get("frames")
    if not isinstance(frames, list) or not all(isinstance(f, (dict, str)) for f in frames):
        raise bad_request("frames must be a list of objects or texts")
    return frames


async def script(request):
    body = await read_json(request)
    frames = _frames(body)
    entry = {"frames": frames}
    if body.get("onConnect") is True:
        entry["onConnect"] = True
    else:
        after = body.get("after")
        if not isinstance(after, dict) or not isinstance(after.get("type"), str):
            raise bad_request("give onConnect: true or after: {type, nth?}")
        nth = after.get("nth", 1)
        if not isinstance(nth, int) or isinstance(nth, bool) or nth < 1:
            raise bad_request("nth must be a positive integer")
        entry["after"] = {"type": after["type"], "nth": nth}
    _data(state_of(request))["scripts"].append(entry)
    return web.json_response({"ok": True})


async def push(request):
    body = await read_json(request)
    frames = _frames(body)
    targets = _connections(state_of(request), body.get("userId"))
    for connection in targets:
        await connection.send_all(frames)
    return web.json_response({"ok": True, "connections": len(targets)})


async def close(request):
    body = await read_json(request)
    code = body.get("code", 1000)
    if not isinstance(code, int) or isinstance(code, bool) or not 1000 <= code <= 4999:
        raise bad_request("code must be a close code")
    targets = _connections(state_of(request), body.get("userId"))
    for connection in targets:
        # The connection's own handler, woken by this close, closes with the code.
        connection.close_code = code
        await connection.ws.close(code=code)
    return web.json_response({"ok": True, "closed": len(targets)})


async def refuse(request):
    body = await read_json(request)
    count = body.get("count", 1)
    status = body.get("status", 503)
    if not isinstance(count, int) or count < 0 or not isinstance(status, int) or not 400 <= status <= 599:
        raise bad_request("count must be >= 0 and status an error status")
    _data(state_of(request))["refuse"] = [count, status]
    return web.json_response({"ok": True})


async def reply_settings(request):
    body = await read_json(request)
    settings = _data(state_of(request))["reply"]
    if "text" in body:
        if not isinstance(body["text"], str) or not body["text"]:
            raise bad_request("text must be a non-empty string")
        settings["text"] = body["text"]
    if "chunks" in body:
        if not isinstance(body["chunks"], int) or body["chunks"] < 1:
            raise bad_request("chunks must be a positive integer")
        settings["chunks"] = body["chunks"]
    return web.json_response({"ok": True})


async def connections(request):
    user_id = request.query.get("userId")
    return web.json_response({"connections": [c.describe() for c in _connections(state_of(request), user_id)]})


def setup(app, state):
    state.on_reset(_seed)
    app.router.add_get(PATH, realtime_proxy)
    app.router.add_post(PREFIX + "/voice/script", script)
    app.router.add_post(PREFIX + "/voice/push", push)
    app.router.add_post(PREFIX + "/voice/close", close)
    app.router.add_post(PREFIX + "/voice/refuse", refuse)
    app.router.add_post(PREFIX + "/voice/reply", reply_settings)
    app.router.add_get(PREFIX + "/voice/connections", connections)
