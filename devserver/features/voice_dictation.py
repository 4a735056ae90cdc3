"""A scripted notes dictation on the voice proxy (features/voice_proxy.py): what a speech model
would do for a user who dictates one note, without any model.

POST /__test__/voice/dictation {"title"?, "content"?, "callId"?, "toneMs"?, "chunks"?} arms the
next voice connection (the proxy checks its token at the upgrade and journals every frame):
- after its "session.update", the peer calls "create_note" with the title and content;
- the greeting's "response.create" gets an empty response (no audio);
- the "response.create" that follows the call's "function_call_output" gets the answer: a tone of
  "toneMs" (1000) split into "chunks" (4) "response.audio.delta" frames, "response.audio.done" and
  "response.done".
The proxy's "/__test__/voice/close" ends the session on demand.
"""

import base64
import json

from aiohttp import web

from ..auth import state_of
from ..control import PREFIX
from ..errors import bad_request, read_json
from . import voice_proxy


def _text(body, key, default):
    value = body.get(key, default)
    if not isinstance(value, str):
        raise bad_request(f"{key} must be a string")
    return value


def _count(body, key, default, low, high):
    value = body.get(key, default)
    if not isinstance(value, int) or isinstance(value, bool) or not low <= value <= high:
        raise bad_request(f"{key} must be an integer from {low} to {high}")
    return value


def _answer_frames(tone_ms, chunks):
    pcm = voice_proxy._tone(tone_ms / 1000.0)
    size = max(2, (len(pcm) // chunks + 1) // 2 * 2)
    frames = [{"type": "response.created", "response": {"id": "resp_dictation"}}]
    for offset in range(0, len(pcm), size):
        frames.append({"type": "response.audio.delta", "item_id": "item_dictation",
                       "delta": base64.b64encode(pcm[offset:offset + size]).decode("ascii")})
    frames.append({"type": "response.audio.done", "item_id": "item_dictation"})
    frames.append({"type": "response.done", "response": {"id": "resp_dictation", "status": "completed"}})
    return frames


async def dictation(request):
    body = await read_json(request)
    title = _text(body, "title", "Dictated note")
    content = _text(body, "content", "Spoken words")
    call_id = _text(body, "callId", "call_dictation_1")
    if not call_id:
        raise bad_request("callId must not be empty")
    tone_ms = _count(body, "toneMs", 1000, 20, 60000)
    chunks = _count(body, "chunks", 4, 1, 1000)
    call = {"type": "response.function_call_arguments.done", "call_id": call_id, "name": "create_note",
            "arguments": json.dumps({"title": title, "content": content})}
    scripts = voice_proxy._data(state_of(request))["scripts"]
    scripts.append({"frames": [call], "after": {"type": "session.update", "nth": 1}})
    scripts.append({"frames": [{"type": "response.created", "response": {"id": "resp_greeting"}},
                               {"type": "response.done", "response": {"id": "resp_greeting", "status": "completed"}}],
                    "after": {"type": "response.create", "nth": 1}})
    # The second response request is the one that follows the note's output.
    scripts.append({"frames": _answer_frames(tone_ms, chunks), "after": {"type": "response.create", "nth": 2}})
    return web.json_response({"ok": True, "callId": call_id})


def setup(app, state):
    app.router.add_post(PREFIX + "/voice/dictation", dictation)
