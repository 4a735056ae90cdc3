"""The voice gate: the account owner's enrolled voice, which the assistant listens to alone.

- GET /voice-gate/owner-status: {"enrolled": false} without an enrolled voice, else
  {"enrolled": true, "speakerId", "enrolledAt"}.
- POST /voice-gate/enroll: multipart form data with a file part "audio" that must be a RIFF/WAVE
  file of integer PCM (8, 16, 24 or 32 bits) or 32-bit float samples at 16,000 Hz, one channel
  (else 400, nothing changes). Sound is measured in 20 ms windows whose RMS level is above about
  -40 dBFS; under 5 s of sound answers {"ok": false} and changes nothing, otherwise the voice is
  stored and the answer is {"ok": true, "speakerId"}.
- DELETE /voice-gate/owner: forgets the enrolled voice (also when there is none): {"ok": true}.

Control API (tests):
- POST /__test__/voice-gate/owner {"userId", "enrolled": bool, "speakerId"?, "enrolledAt"?}: sets
  or clears the user's enrolment.
- GET /__test__/voice-gate?userId=: {"owner": the stored enrolment or null, "lastUpload": what the
  last enrolment upload of the user carried, {"fileName", "contentType", "sampleRate", "channels",
  "bitsPerSample", "seconds", "soundSeconds"}, or null}.
"""

import math
import struct
import uuid

from aiohttp import web

from ..auth import requires_auth, state_of
from ..control import PREFIX
from ..errors import bad_request, json_error, read_json
from ..state import utc_now_iso
from .messenger_rest import _multipart as multipart_of

KEY = "voice_gate"
SAMPLE_RATE = 16000
MIN_SOUND_SECONDS = 5.0
WINDOW_SECONDS = 0.02
# RMS of a window, full scale 1.0, above which it counts as sound (about -40 dBFS).
SOUND_LEVEL = 0.01


def _data(state):
    return state.data.setdefault(KEY, {"owners": {}, "uploads": {}})


def _reset(state):
    state.data[KEY] = {"owners": {}, "uploads": {}}


class WavError(ValueError):
    pass


def parse_wav(data):
    """(format, samples): the "fmt " fields and the samples as floats in -1..1. Raises WavError."""
    if len(data) < 12 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise WavError("audio is not a RIFF/WAVE file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        chunk_id, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]  # a streamed file may leave a too large size
        if chunk_id == b"fmt ":
            if len(body) < 16:
                raise WavError("audio has a short fmt chunk")
            tag, channels, rate, _, _, bits = struct.unpack_from("<HHIIHH", body)
            if tag == 0xFFFE and len(body) >= 26:  # WAVE_FORMAT_EXTENSIBLE: the sub-format's tag
                tag = struct.unpack_from("<H", body, 24)[0]
            fmt = {"tag": tag, "channels": channels, "sampleRate": rate, "bitsPerSample": bits}
        elif chunk_id == b"data":
            if fmt is None:
                raise WavError("audio has no fmt chunk before its data")
            samples = _samples(fmt, body)
            break
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise WavError("audio has no fmt or data chunk")
    return fmt, samples


def _samples(fmt, body):
    tag, bits = fmt["tag"], fmt["bitsPerSample"]
    if tag == 3 and bits == 32:
        count = len(body) // 4
        return list(struct.unpack_from(f"<{count}f", body))
    if tag != 1 or bits not in (8, 16, 24, 32):
        raise WavError("audio is not integer PCM or 32-bit float")
    if bits == 8:
        return [(b - 128) / 128.0 for b in body]
    if bits == 16:
        count = len(body) // 2
        return [s / 32768.0 for s in struct.unpack_from(f"<{count}h", body)]
    if bits == 32:
        count = len(body) // 4
        return [s / 2147483648.0 for s in struct.unpack_from(f"<{count}i", body)]
    count = len(body) // 3
    return [int.from_bytes(body[i * 3:i * 3 + 3], "little", signed=True) / 8388608.0 for i in range(count)]


def sound_seconds(samples, rate):
    window = max(1, int(rate * WINDOW_SECONDS))
    loud = 0
    for start in range(0, len(samples) - window + 1, window):
        part = samples[start:start + window]
        if math.sqrt(sum(s * s for s in part) / window) > SOUND_LEVEL:
            loud += 1
    return loud * window / rate


def _status_of(owner):
    if not owner:
        return {"enrolled": False}
    return {"enrolled": True, "speakerId": owner["speakerId"], "enrolledAt": owner["enrolledAt"]}


@requires_auth
async def owner_status(request):
    owner = _data(state_of(request))["owners"].get(request["user_id"])
    return web.json_response(_status_of(owner))


@requires_auth
async def enroll(request):
    _, files = await multipart_of(request)
    if "audio" not in files:
        raise bad_request("audio part missing")
    file_name, content_type, audio = files["audio"]
    try:
        fmt, samples = parse_wav(bytes(audio))
    except WavError as e:
        raise bad_request(str(e))
    if fmt["sampleRate"] != SAMPLE_RATE or fmt["channels"] != 1:
        raise bad_request(f"audio must be {SAMPLE_RATE} Hz mono, not {fmt['sampleRate']} Hz with "
                          f"{fmt['channels']} channels")
    data = _data(state_of(request))
    loud = sound_seconds(samples, SAMPLE_RATE)
    data["uploads"][request["user_id"]] = {
        "fileName": file_name, "contentType": content_type, "sampleRate": fmt["sampleRate"],
        "channels": fmt["channels"], "bitsPerSample": fmt["bitsPerSample"],
        "seconds": round(len(samples) / SAMPLE_RATE, 3), "soundSeconds": round(loud, 3)}
    if loud < MIN_SOUND_SECONDS:
        return web.json_response({"ok": False})
    speaker_id = "spk_" + uuid.uuid4().hex[:12]
    data["owners"][request["user_id"]] = {"speakerId": speaker_id, "enrolledAt": utc_now_iso()}
    return web.json_response({"ok": True, "speakerId": speaker_id})


@requires_auth
async def delete_owner(request):
    _data(state_of(request))["owners"].pop(request["user_id"], None)
    return web.json_response({"ok": True})


async def control_owner(request):
    state = state_of(request)
    body = await read_json(request, required=("userId", "enrolled"))
    if body["userId"] not in state.users:
        raise json_error(404, "not_found", "Unknown user")
    if not isinstance(body["enrolled"], bool):
        raise bad_request("enrolled must be a boolean")
    owners = _data(state)["owners"]
    if body["enrolled"]:
        owners[body["userId"]] = {"speakerId": body.get("speakerId") or "spk_" + uuid.uuid4().hex[:12],
                                  "enrolledAt": body.get("enrolledAt") or utc_now_iso()}
    else:
        owners.pop(body["userId"], None)
    return web.json_response(_status_of(owners.get(body["userId"])))


async def control_state(request):
    data = _data(state_of(request))
    user_id = request.query.get("userId", "")
    return web.json_response({"owner": data["owners"].get(user_id), "lastUpload": data["uploads"].get(user_id)})


def setup(app, state):
    _reset(state)
    state.on_reset(_reset)
    r = app.router
    r.add_get("/voice-gate/owner-status", owner_status)
    r.add_post("/voice-gate/enroll", enroll)
    r.add_delete("/voice-gate/owner", delete_owner)
    r.add_post(PREFIX + "/voice-gate/owner", control_owner)
    r.add_get(PREFIX + "/voice-gate", control_state)
