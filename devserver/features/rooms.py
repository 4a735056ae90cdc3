"""Call rooms: their tokens, public rooms, and the agents the REST endpoints start on the room
server (devserver/livekit/).

Who may enter: a room's token goes to its creator, the members of its conversation (the one it was
made for, or one its participants invited to it with a "call_invite"), a person invited into the
call ("call_invite" with an "inviteeId"), and whoever already holds a token for it (a public room's
code holder among them); anybody else gets 403. Room names and public codes are unguessable
(96 random bits). Wrong room passwords and unknown public codes are slowed per user and per
address: after 5 failed tries within a minute every further try answers 429 (the usual error body,
"Retry-After" in seconds) until the oldest of them is a minute old.

REST:
- ``POST /voice/rooms`` {"conversationId"?, "withAi"?} makes a room: {"roomName", "token", "url"};
  with "withAi" true the agent "ai-assistant" joins it on the room server.
- ``POST /voice/rooms/{room}/join`` {} answers {"roomName", "token", "url"}; 404 for an unknown room,
  403 for a caller the room is not for.
- ``POST /voice/rooms/public`` {"title", "password"?} (signed in) makes a public room:
  {"link", "code"}.
- ``GET /voice/rooms/my`` (signed in): the caller's personal room, a public room made on the first
  ask and kept: {"code", "link", "title"}.
- ``POST /voice/rooms/temporary`` (signed in, no body): a new public room for one meeting:
  {"code", "link"}.
- ``GET /voice/rooms/public/{code}`` (no sign-in) answers {"creatorName", "creatorAvatar"?, "title",
  "requiresPassword"}; 404 for an unknown code.
- ``POST /voice/rooms/public/{code}/join-auth`` {"password"?} (signed in): a token answer under the
  user's id; 403 for a wrong password.
- ``POST /voice/rooms/public/{code}/join`` {"name", "password"?} (no sign-in): a token answer under a
  new guest identity; 400 without a name, 403 for a wrong password.
- ``POST /voice/rooms/{room}/recorder/start`` {"withAi"?: bool} (signed in): the participant
  "meeting-recorder" joins the room on the room server and records the room's sound
  (devserver/livekit/agents.py); ``.../recorder/stop`` (no body needed) makes it leave, and its
  recording becomes a meeting record of every signed-up user the recorder saw in the room.
- ``POST /voice/rooms/{room}/translator/start`` {}: the participant "voice-translator" joins as the
  recorder does; ``.../translator/stop`` {} makes it leave. ``POST /voice/rooms/{room}/set-lang``
  {"lang", "sourceLang"}: both must be language codes (2 to 3 lower-case letters, else 400); the
  translator publishes the audio track "translation-<lang>" with a voice. Every agent call is
  recorded under "agents" of the record: {"room", "call", "body", "userId"}. Only a caller who is
  in the room on the room server right now may make these calls (else 403); a room that is neither
  made here nor has anybody on the room server answers 404.
"url" is ``ws://<host>/livekit/``: the room server at its "rtc" path.

Tokens are LiveKit access tokens (devserver/livekit/tokens.py: a JWT, HS256, "sub" the identity,
"name", the "video" grant with the room) signed with the server's secret.

Control API (under ``/__test__/``):
- ``GET /voice/rooms``: the rooms made so far, oldest first.
- ``POST /rooms/next`` {"step": "join", "fail"?: true, "status"?, "reason"?, "hang"?: true}: the next
  token join (any of the three) fails with the status (503 by default) or never answers until
  ``POST /rooms/release`` or a reset.
- ``GET /rooms/record``: {"agents", "rooms"} (rooms: name -> identities present on the room server,
  in joining order).
"""

import asyncio
import logging
import re
import secrets
import time

from aiohttp import web

from .. import livekit
from ..auth import authenticate, bearer_token, requires_auth, state_of
from ..errors import bad_request, json_error, read_json
from ..messenger_store import messenger_store

log = logging.getLogger("devserver.rooms")

KEY = "rooms"
FAULTS_KEY = "rooms_faults"
THROTTLE_KEY = "rooms_throttle"

FAILED_TRIES_ALLOWED = 5
FAILED_TRIES_WINDOW_SECONDS = 60.0


class Faults:
    """The failures and hangs a test asked for, and the hangs waiting for a release."""

    def __init__(self):
        self.queue = []
        self.hangs = set()

    def reset(self):
        self.release()
        self.queue = []

    def release(self):
        for event in list(self.hangs):
            event.set()
        self.hangs.clear()

    async def take(self):
        """None, or the fault to answer with; a hang waits here until released."""
        if not self.queue:
            return None
        fault = self.queue.pop(0)
        if fault.get("hang"):
            event = asyncio.Event()
            self.hangs.add(event)
            await event.wait()
            return {"status": 503, "reason": "released from a hang"}
        return fault


class Throttle:
    """Failed tries (a wrong password, an unknown code) per key within the last window; `now` is
    the clock, replaceable by tests."""

    def __init__(self, allowed=FAILED_TRIES_ALLOWED, window=FAILED_TRIES_WINDOW_SECONDS, now=time.monotonic):
        self.allowed = allowed
        self.window = window
        self.now = now
        self.failures = {}   # key -> times of its failed tries, oldest first

    def reset(self):
        self.failures.clear()

    def _recent(self, key):
        cutoff = self.now() - self.window
        times = [t for t in self.failures.get(key, ()) if t > cutoff]
        if times:
            self.failures[key] = times
        else:
            self.failures.pop(key, None)
        return times

    def wait_seconds(self, keys):
        """0 when a try is allowed, else the whole seconds until one is."""
        wait = 0.0
        for key in keys:
            times = self._recent(key)
            if len(times) >= self.allowed:
                wait = max(wait, times[-self.allowed] + self.window - self.now())
        return 0 if wait <= 0 else max(1, int(wait + 0.999))

    def failed(self, keys):
        for key in keys:
            self.failures.setdefault(key, []).append(self.now())


def _faults(request):
    return request.app[FAULTS_KEY]


def _throttle_keys(request, user_id=None):
    keys = [("address", request.remote or "")]
    if user_id is not None:
        keys.append(("user", user_id))
    return keys


def _check_throttle(request, keys):
    wait = request.app[THROTTLE_KEY].wait_seconds(keys)
    if wait:
        error = json_error(429, "too_many_requests", "Too many tries, try again later")
        error.headers["Retry-After"] = str(wait)
        raise error


def _signed_in_user(request):
    """The caller's user id when the request carries a valid token, else None (no 401)."""
    token = bearer_token(request)
    state = state_of(request)
    user_id = state.user_for_access_token(token) if token is not None else None
    return user_id if user_id in state.users else None


def _data(request):
    return state_of(request).data[KEY]


def _reset_data(state):
    state.data[KEY] = {"rooms": [], "public": {}, "agents": []}


def _new_room(user_id, name, conversation=None):
    """A room record: "members" are those who have had a token for it, "conversations" the ones
    whose members may enter, "invited" the people added to its call."""
    return {"roomName": name, "conversationId": conversation, "createdBy": user_id, "members": [user_id],
            "conversations": [conversation] if conversation else [], "invited": []}


def find_room(state, name):
    return next((r for r in state.data[KEY]["rooms"] if r["roomName"] == name), None)


def may_enter(state, room, user_id):
    if user_id == room["createdBy"] or user_id in room["members"] or user_id in room["invited"]:
        return True
    store = messenger_store(state)
    for conversation_id in room["conversations"]:
        conversation = store.conversations.get(conversation_id)
        if conversation is not None and store.is_member(conversation, user_id):
            return True
    return False


def open_to_conversation(state, room_name, conversation_id, user_id):
    """A participant's "call_invite" to a conversation of theirs lets its members enter the room."""
    room = find_room(state, room_name)
    if room is None or user_id not in room["members"] or conversation_id in room["conversations"]:
        return
    conversation = messenger_store(state).conversations.get(conversation_id)
    if conversation is not None and messenger_store(state).is_member(conversation, user_id):
        room["conversations"].append(conversation_id)


def invite_into(state, room_name, invitee):
    room = find_room(state, room_name)
    if room is not None and invitee not in room["invited"]:
        room["invited"].append(invitee)


# ---- tokens ---------------------------------------------------------------------------------

def sign_token(state, room, identity, name):
    return livekit.mint_token(state, room, identity, name)


def _display_name(state, user_id):
    user = state.users.get(user_id, {})
    name = " ".join(p for p in (user.get("firstName", ""), user.get("lastName", "")) if p)
    return name or user.get("username") or user_id


def _token_answer(request, room, identity, name):
    state = state_of(request)
    return web.json_response({"roomName": room, "token": sign_token(state, room, identity, name),
                              "url": f"ws://{request.host}/livekit/"})


async def _join_gate(request):
    fault = await _faults(request).take()
    if fault is not None:
        raise json_error(int(fault.get("status") or 503), message=fault.get("reason") or "Room service unavailable")


# ---- REST -----------------------------------------------------------------------------------

@requires_auth
async def create_room(request):
    body = await read_json(request)
    conversation = body.get("conversationId")
    if conversation is not None and not isinstance(conversation, str):
        raise bad_request("conversationId must be a string")
    if "withAi" in body and not isinstance(body["withAi"], bool):
        raise bad_request("withAi must be a boolean")
    user_id = request["user_id"]
    name = f"room-{secrets.token_urlsafe(12)}"
    _data(request)["rooms"].append(_new_room(user_id, name, conversation))
    if body.get("withAi"):
        _in_background(livekit.agent_registry(request.app).start_assistant(request.host, name))
    return _token_answer(request, name, user_id, _display_name(state_of(request), user_id))


@requires_auth
async def join_room(request):
    await read_json(request)
    room_name = request.match_info["room"]
    room = find_room(state_of(request), room_name)
    if room is None:
        raise json_error(404, "not_found", "Room not found")
    user_id = request["user_id"]
    if not may_enter(state_of(request), room, user_id):
        raise json_error(403, "forbidden", "This room is not open to you")
    await _join_gate(request)
    if user_id not in room["members"]:
        room["members"].append(user_id)
    return _token_answer(request, room_name, user_id, _display_name(state_of(request), user_id))


@requires_auth
async def create_public_room(request):
    body = await read_json(request, required=("title",))
    title, password = body["title"], body.get("password")
    if not isinstance(title, str):
        raise bad_request("title must be a string")
    if password is not None and not isinstance(password, str):
        raise bad_request("password must be a string")
    code = _make_public(request, title, password)
    return web.json_response({"link": _room_link(request, code), "code": code})


def _make_public(request, title, password=None):
    data = _data(request)
    code = secrets.token_urlsafe(12)
    name = f"public-{code}"
    state = state_of(request)
    user_id = request["user_id"]
    data["rooms"].append(_new_room(user_id, name))
    data["public"][code] = {"roomName": name, "title": title, "password": password or None,
                            "creatorName": _display_name(state, user_id),
                            "creatorAvatar": state.users.get(user_id, {}).get("avatarUrl")}
    return code


def _room_link(request, code):
    return f"http://{request.host}/room/{code}"


@requires_auth
async def my_room(request):
    """The caller's personal room: one public room per user, made on the first ask."""
    personal = _data(request).setdefault("personal", {})
    user_id = request["user_id"]
    code = personal.get(user_id)
    if code is None:
        name = _display_name(state_of(request), user_id)
        code = personal[user_id] = _make_public(request, f"{name}'s room")
    return web.json_response({"code": code, "link": _room_link(request, code),
                              "title": _data(request)["public"][code]["title"]})


@requires_auth
async def create_temporary_room(request):
    code = _make_public(request, "Meeting")
    return web.json_response({"code": code, "link": _room_link(request, code)})


def _public(request, keys):
    """The public room of the path's code; every unknown code counts as a failed try."""
    _check_throttle(request, keys)
    room = _data(request)["public"].get(request.match_info["code"])
    if room is None:
        request.app[THROTTLE_KEY].failed(keys)
        raise json_error(404, "not_found", "Room not found")
    return room


def _check_password(request, keys, room, body):
    password = body.get("password")
    if password is not None and not isinstance(password, str):
        raise bad_request("password must be a string")
    if room["password"] and not secrets.compare_digest((password or "").encode(), room["password"].encode()):
        request.app[THROTTLE_KEY].failed(keys)
        raise json_error(403, "forbidden", "Wrong room password")


def _admit(request, room, user_id):
    """The code holder may come back by the room's name later (a reconnect joins by name)."""
    record = find_room(state_of(request), room["roomName"])
    if record is not None and user_id not in record["members"]:
        record["members"].append(user_id)


async def public_room_info(request):
    room = _public(request, _throttle_keys(request, _signed_in_user(request)))
    info = {"creatorName": room["creatorName"], "title": room["title"], "requiresPassword": bool(room["password"])}
    if room.get("creatorAvatar"):
        info["creatorAvatar"] = room["creatorAvatar"]
    return web.json_response(info)


async def public_join_auth(request):
    user_id = authenticate(request)
    keys = _throttle_keys(request, user_id)
    room = _public(request, keys)
    _check_password(request, keys, room, await read_json(request))
    await _join_gate(request)
    _admit(request, room, user_id)
    return _token_answer(request, room["roomName"], user_id, _display_name(state_of(request), user_id))


async def public_join_guest(request):
    keys = _throttle_keys(request)
    room = _public(request, keys)
    body = await read_json(request)
    name = body.get("name")
    if not isinstance(name, str) or not name.strip():
        raise bad_request("name must be a non-empty string")
    _check_password(request, keys, room, body)
    await _join_gate(request)
    return _token_answer(request, room["roomName"], f"guest-{secrets.token_hex(4)}", name.strip())


# ---- the room's agents: recorder and translator ----------------------------------------------

RECORDER = "meeting-recorder"
TRANSLATOR = "voice-translator"
_LANG_CODE = re.compile(r"^[a-z]{2,3}$")


def _in_background(coroutine):
    async def run():
        try:
            await coroutine
        except Exception as error:  # the room works on without its agent
            log.warning("agent failed to join: %s", error)
    asyncio.ensure_future(run())


def _agent_room(request):
    """The path's room, when the caller is in it on the room server right now: an agent hears and
    speaks to everyone there, so only somebody of the call may bring it in or send it away."""
    name = request.match_info["room"]
    known = find_room(state_of(request), name) is not None or livekit.in_room(request.app, name)
    if not known:
        raise json_error(404, "not_found", "Room not found")
    if request["user_id"] not in livekit.people_in_room(request.app, name):
        raise json_error(403, "forbidden", "Only a participant of this call may do this")
    return name


async def _agent_body(request):
    return await read_json(request)


def _note(request, room, call, body):
    _data(request)["agents"].append({"room": room, "call": call, "body": body, "userId": request["user_id"]})


@requires_auth
async def recorder_start(request):
    room = _agent_room(request)
    body = await _agent_body(request)
    if "withAi" in body and not isinstance(body["withAi"], bool):
        raise bad_request("withAi must be a boolean")
    _note(request, room, "recorder/start", body)
    # The recording is the call's: it is filed for the people the recorder finds there, not for
    # whoever asked.
    await livekit.agent_registry(request.app).start_recorder(request.host, room, None)
    return web.json_response({"ok": True, "withAi": bool(body.get("withAi", False))})


@requires_auth
async def recorder_stop(request):
    room = _agent_room(request)
    _note(request, room, "recorder/stop", await _agent_body(request))
    await livekit.agent_registry(request.app).stop(room, RECORDER)
    return web.json_response({"ok": True})


@requires_auth
async def translator_start(request):
    room = _agent_room(request)
    _note(request, room, "translator/start", await _agent_body(request))
    await livekit.agent_registry(request.app).start_translator(request.host, room)
    return web.json_response({"ok": True})


@requires_auth
async def translator_stop(request):
    room = _agent_room(request)
    _note(request, room, "translator/stop", await _agent_body(request))
    await livekit.agent_registry(request.app).stop(room, TRANSLATOR)
    return web.json_response({"ok": True})


@requires_auth
async def set_lang(request):
    room = _agent_room(request)
    body = await read_json(request, required=("lang",))
    lang, source = body.get("lang"), body.get("sourceLang", "ru")
    for key, value in (("lang", lang), ("sourceLang", source)):
        if not isinstance(value, str) or not _LANG_CODE.match(value):
            raise bad_request(f"{key} must be a language code")
    _note(request, room, "set-lang", body)
    await livekit.agent_registry(request.app).translate_to(room, lang)
    return web.json_response({"ok": True, "lang": lang, "sourceLang": source})


# ---- control API ----------------------------------------------------------------------------

async def control_rooms(request):
    return web.json_response(_data(request)["rooms"])


async def control_next(request):
    body = await read_json(request, required=("step",))
    step = body["step"]
    if step != "join":
        raise bad_request("step must be join")
    if not body.get("hang") and not body.get("fail"):
        raise bad_request("say fail or hang")
    _faults(request).queue.append({"hang": bool(body.get("hang")), "status": body.get("status"),
                                   "reason": body.get("reason")})
    return web.json_response({"ok": True})


async def control_release(request):
    _faults(request).release()
    return web.json_response({"ok": True})


async def control_record(request):
    present = livekit.room_server(request.app).rooms
    rooms = {name: list(room.participants) for name, room in present.items() if room.participants}
    return web.json_response({"agents": _data(request)["agents"], "rooms": rooms})


def setup(app, state):
    faults = Faults()
    app[FAULTS_KEY] = faults
    throttle = Throttle()
    app[THROTTLE_KEY] = throttle
    _reset_data(state)
    state.on_reset(_reset_data)
    state.on_reset(lambda _state: faults.reset())
    state.on_reset(lambda _state: throttle.reset())
    r = app.router
    r.add_post("/voice/rooms", create_room)
    r.add_post("/voice/rooms/public", create_public_room)
    r.add_get("/voice/rooms/my", my_room)
    r.add_post("/voice/rooms/temporary", create_temporary_room)
    r.add_get("/voice/rooms/public/{code}", public_room_info)
    r.add_post("/voice/rooms/public/{code}/join-auth", public_join_auth)
    r.add_post("/voice/rooms/public/{code}/join", public_join_guest)
    r.add_post("/voice/rooms/{room}/join", join_room)
    r.add_post("/voice/rooms/{room}/recorder/start", recorder_start)
    r.add_post("/voice/rooms/{room}/recorder/stop", recorder_stop)
    r.add_post("/voice/rooms/{room}/translator/start", translator_start)
    r.add_post("/voice/rooms/{room}/translator/stop", translator_stop)
    r.add_post("/voice/rooms/{room}/set-lang", set_lang)
    r.add_get("/__test__/voice/rooms", control_rooms)
    r.add_post("/__test__/rooms/next", control_next)
    r.add_post("/__test__/rooms/release", control_release)
    r.add_get("/__test__/rooms/record", control_record)
