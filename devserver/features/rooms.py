"""Call rooms: their tokens, public rooms, and the room hub the app's loopback room client joins.

No audio or video flows here. The hub carries what a media server's signalling carries: who is in a
room, the tracks they announce, subscriptions, speakers, data messages, and byte counters of the
tracks that would flow (4,000 bytes a second each, counted every 500 ms).

REST:
- ``POST /voice/rooms`` {"conversationId"?, "withAi"?} makes a room: {"roomName", "token", "url"};
  with "withAi" true the agent "ai-assistant" joins it on the room server.
- ``POST /voice/rooms/{room}/join`` {} answers {"roomName", "token", "url"}; 404 for an unknown room.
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
  "meeting-recorder" joins the room's hub, and the room server's room when anybody is in it (there
  it records the room's sound, devserver/livekit/agents.py); ``.../recorder/stop`` (no body needed)
  makes it leave, and its recording becomes a meeting record of the caller.
- ``POST /voice/rooms/{room}/translator/start`` {}: the participant "voice-translator" joins (the hub,
  and the room server as the recorder does);
  ``.../translator/stop`` {} makes it leave. ``POST /voice/rooms/{room}/set-lang`` {"lang",
  "sourceLang"}: both must be language codes (2 to 3 lower-case letters, else 400); the translator
  publishes the audio track "translation-<lang>" when it has none of that name (with a voice on the
  room server). Every agent call is
  recorded under "agents" of the record: {"room", "call", "body", "userId"}. A room that is neither
  made here nor on the hub answers 404.
"url" is ``ws://<host>/livekit/``: the room server (devserver/livekit/) at its "rtc" path, and this
hub at the base itself.

Tokens are LiveKit access tokens (devserver/livekit/tokens.py: a JWT, HS256, "sub" the identity,
"name", the "video" grant with the room) signed with the server's secret; the hub and the room
server accept no other.

Hub protocol (JSON text frames over the WebSocket at "/livekit/"). The client's first frame is
{"type": "join", "id": 0, "token", "protocol", "autoSubscribe", "relayOnly", "keyHash", "options"},
answered {"type": "ack", "id": 0, "room", "identity", "name", "metadata", "participants"} or
{"type": "error", "id": 0, "reason"} (and the socket closes). Then requests with an "id", each
answered "ack" or "error": "publish" {"track": {"name", "kind", "source", "muted"}} (ack {"sid"}),
"mute" {"sid", "muted"}, "subscribe" {"identity", "sid", "subscribed"}, "data" {"payload" (base64),
"destinations", "topic"?}; and "leave". The hub announces "participant_joined" {"participant"},
"participant_left", "track_published" {"identity", "track"}, "track_unpublished", "track_muted",
"speakers" {"identities"}, "data" {"from", "payload", "topic"?}, "metadata" and "stats" {"tracks":
[{"identity", "sid", "bytes"}]}. "keyHash" is the SHA-256 of the room's key (null without one):
data and bytes pass only between participants whose hashes are equal.

Control API (under ``/__test__/``):
- ``GET /voice/rooms``: the rooms made so far, oldest first.
- ``POST /rooms/next`` {"step": "join" | "connect", "fail"?: true, "status"?, "reason"?, "hang"?: true}:
  the next token join (any of the three) or hub connect fails (join: with the status, 503 by
  default) or never answers until ``POST /rooms/release`` or a reset.
- ``POST /rooms/drop`` {"identity"?, "room"?}: breaks those clients' connections without a goodbye
  (all when neither is given); answers {"dropped"}.
- ``POST /rooms/puppets`` {"room", "identity", "name"?, "key"?}: a participant the test drives;
  ``/rooms/puppets/leave`` {"room", "identity"}; ``/rooms/puppets/publish`` {"room", "identity",
  "name", "kind", "source"?, "muted"?} answers {"sid"}; ``/rooms/puppets/mute`` {"room", "identity",
  "sid", "muted"}; ``/rooms/puppets/stall`` {"room", "identity", "sid", "stalled"};
  ``/rooms/puppets/speak`` {"room", "identities"}; ``/rooms/puppets/data`` {"room", "identity",
  "text" | "base64", "destinations"?, "topic"?}.
- ``GET /rooms/record``: {"connects", "publishes", "subscriptions", "data", "agents", "rooms"} (rooms:
  name -> identities present, in joining order).
"""

import asyncio
import base64
import binascii
import hashlib
import json
import logging
import re
import secrets

from aiohttp import WSMsgType, web

from .. import livekit
from ..auth import authenticate, requires_auth, state_of
from ..errors import bad_request, json_error, read_json
from ..livekit import tokens as livekit_tokens

log = logging.getLogger("devserver.rooms")

KEY = "rooms"
HUB_KEY = "rooms_hub"
_TICK_SECONDS = 0.5
_BYTES_PER_TICK = 2000


class Participant:
    def __init__(self, identity, name, key_hash=None, ws=None, transport=None):
        self.identity = identity
        self.name = name
        self.key_hash = key_hash
        self.ws = ws
        self.transport = transport
        self.tracks = []           # {"sid", "name", "kind", "source", "muted", "stalled"}
        self.subscriptions = {}    # (identity, sid) -> bytes counted

    def public(self):
        return {"identity": self.identity, "name": self.name,
                "tracks": [_track_public(t) for t in self.tracks]}


def _track_public(track):
    return {k: track[k] for k in ("sid", "name", "kind", "source", "muted")}


class Hub:
    """The rooms that clients and puppets are in, and the hub's record."""

    def __init__(self):
        self.rooms = {}      # name -> {identity: Participant} (insertion order = joining order)
        self.record = {}
        self.faults = {}
        self.hangs = set()
        self.next_track = 1

    def reset(self):
        for members in self.rooms.values():
            for participant in members.values():
                if participant.transport is not None:
                    participant.transport.abort()
        self.release()
        self.rooms = {}
        self.record = {"connects": [], "publishes": [], "subscriptions": [], "data": [], "agents": []}
        self.faults = {"join": [], "connect": []}
        self.next_track = 1

    def release(self):
        for event in list(self.hangs):
            event.set()
        self.hangs.clear()

    async def take_fault(self, step):
        """None, or the fault to answer with; a hang waits here until released."""
        queue = self.faults[step]
        if not queue:
            return None
        fault = queue.pop(0)
        if fault.get("hang"):
            event = asyncio.Event()
            self.hangs.add(event)
            await event.wait()
            return {"status": 503, "reason": "released from a hang"}
        return fault

    def members(self, room):
        return self.rooms.setdefault(room, {})

    async def send(self, participant, message):
        if participant.ws is None or participant.ws.closed:
            return
        try:
            await participant.ws.send_str(json.dumps(message))
        except (ConnectionError, RuntimeError):
            pass

    async def broadcast(self, room, message, except_identity=None):
        for participant in list(self.members(room).values()):
            if participant.identity != except_identity:
                await self.send(participant, message)

    async def join(self, room, participant):
        members = self.members(room)
        old = members.pop(participant.identity, None)
        if old is not None:
            # One identity, one connection: the newer one takes its place, as a media server does.
            if old.transport is not None:
                old.transport.abort()
            await self.broadcast(room, {"type": "participant_left", "identity": old.identity})
        members[participant.identity] = participant
        await self.broadcast(room, {"type": "participant_joined", "participant": participant.public()},
                             except_identity=participant.identity)

    async def leave(self, room, participant):
        members = self.members(room)
        if members.get(participant.identity) is not participant:
            return
        del members[participant.identity]
        for other in members.values():
            for key in [k for k in other.subscriptions if k[0] == participant.identity]:
                del other.subscriptions[key]
        await self.broadcast(room, {"type": "participant_left", "identity": participant.identity})

    async def publish(self, room, participant, track):
        track = dict(track, sid=f"TR_{self.next_track}", stalled=False)
        self.next_track += 1
        participant.tracks.append(track)
        self.record["publishes"].append({"room": room, "identity": participant.identity, **_track_public(track)})
        await self.broadcast(room, {"type": "track_published", "identity": participant.identity,
                                    "track": _track_public(track)}, except_identity=participant.identity)
        return track["sid"]

    async def mute(self, room, participant, sid, muted):
        track = next((t for t in participant.tracks if t["sid"] == sid), None)
        if track is None:
            return False
        track["muted"] = muted
        await self.broadcast(room, {"type": "track_muted", "identity": participant.identity, "sid": sid,
                                    "muted": muted}, except_identity=participant.identity)
        return True

    async def route_data(self, room, sender, payload, destinations, topic):
        delivered = []
        for participant in list(self.members(room).values()):
            if participant is sender or (destinations and participant.identity not in destinations):
                continue
            # Bytes sealed with another key cannot be opened: they pass only between equal keys.
            if participant.key_hash != sender.key_hash:
                continue
            delivered.append(participant.identity)
            message = {"type": "data", "from": sender.identity, "payload": payload}
            if topic is not None:
                message["topic"] = topic
            await self.send(participant, message)
        self.record["data"].append({"room": room, "from": sender.identity, "destinations": destinations,
                                    "deliveredTo": delivered, "payload": payload, "topic": topic})

    async def tick(self):
        for room, members in list(self.rooms.items()):
            for subscriber in list(members.values()):
                if subscriber.ws is None:
                    continue
                stats = []
                for (identity, sid) in list(subscriber.subscriptions):
                    publisher = members.get(identity)
                    track = next((t for t in publisher.tracks if t["sid"] == sid), None) if publisher else None
                    if track is None or track["muted"] or track["stalled"] \
                            or publisher.key_hash != subscriber.key_hash:
                        continue
                    subscriber.subscriptions[(identity, sid)] += _BYTES_PER_TICK
                    stats.append({"identity": identity, "sid": sid,
                                  "bytes": subscriber.subscriptions[(identity, sid)]})
                if stats:
                    await self.send(subscriber, {"type": "stats", "tracks": stats})


def _hub(request):
    return request.app[HUB_KEY]


def _data(request):
    return state_of(request).data[KEY]


def _reset_data(state):
    state.data[KEY] = {"rooms": [], "public": {}, "next": 1}


# ---- tokens ---------------------------------------------------------------------------------

def sign_token(state, room, identity, name):
    return livekit.mint_token(state, room, identity, name)


def verify_token(state, token):
    """The hub's view of a room token: {"room", "identity", "name"}, or None for one it refuses."""
    try:
        claims = livekit_tokens.verify(state.jwt_secret, token)
    except livekit_tokens.TokenError:
        return None
    return {"room": claims["video"]["room"], "identity": claims["sub"], "name": claims["name"]}


def _display_name(state, user_id):
    user = state.users.get(user_id, {})
    name = " ".join(p for p in (user.get("firstName", ""), user.get("lastName", "")) if p)
    return name or user.get("username") or user_id


def _token_answer(request, room, identity, name):
    state = state_of(request)
    return web.json_response({"roomName": room, "token": sign_token(state, room, identity, name),
                              "url": f"ws://{request.host}/livekit/"})


async def _join_gate(request):
    fault = await _hub(request).take_fault("join")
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
    data = _data(request)
    name = f"room-{data['next']}"
    data["next"] += 1
    user_id = request["user_id"]
    data["rooms"].append({"roomName": name, "conversationId": conversation, "createdBy": user_id,
                          "members": [user_id]})
    if body.get("withAi"):
        _in_background(livekit.agent_registry(request.app).start_assistant(request.host, name))
    return _token_answer(request, name, user_id, _display_name(state_of(request), user_id))


@requires_auth
async def join_room(request):
    await read_json(request)
    room_name = request.match_info["room"]
    room = next((r for r in _data(request)["rooms"] if r["roomName"] == room_name), None)
    if room is None:
        raise json_error(404, "not_found", "Room not found")
    await _join_gate(request)
    user_id = request["user_id"]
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
    code = secrets.token_hex(4)
    name = f"public-{code}"
    state = state_of(request)
    user_id = request["user_id"]
    data["rooms"].append({"roomName": name, "conversationId": None, "createdBy": user_id, "members": [user_id]})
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


def _public(request):
    room = _data(request)["public"].get(request.match_info["code"])
    if room is None:
        raise json_error(404, "not_found", "Room not found")
    return room


def _check_password(room, body):
    password = body.get("password")
    if password is not None and not isinstance(password, str):
        raise bad_request("password must be a string")
    if room["password"] and password != room["password"]:
        raise json_error(403, "forbidden", "Wrong room password")


async def public_room_info(request):
    room = _public(request)
    info = {"creatorName": room["creatorName"], "title": room["title"], "requiresPassword": bool(room["password"])}
    if room.get("creatorAvatar"):
        info["creatorAvatar"] = room["creatorAvatar"]
    return web.json_response(info)


async def public_join_auth(request):
    user_id = authenticate(request)
    room = _public(request)
    _check_password(room, await read_json(request))
    await _join_gate(request)
    return _token_answer(request, room["roomName"], user_id, _display_name(state_of(request), user_id))


async def public_join_guest(request):
    room = _public(request)
    body = await read_json(request)
    name = body.get("name")
    if not isinstance(name, str) or not name.strip():
        raise bad_request("name must be a non-empty string")
    _check_password(room, body)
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
    name = request.match_info["room"]
    known = (any(r["roomName"] == name for r in _data(request)["rooms"]) or bool(_hub(request).rooms.get(name))
             or livekit.in_room(request.app, name))
    if not known:
        raise json_error(404, "not_found", "Room not found")
    return name


async def _agent_body(request):
    return await read_json(request)


async def _agent_join(hub, room, identity, name):
    if identity not in hub.members(room):
        await hub.join(room, Participant(identity, name))
    return hub.members(room)[identity]


async def _agent_leave(hub, room, identity):
    agent = hub.members(room).get(identity)
    if agent is not None and agent.ws is None:
        await hub.leave(room, agent)


def _note(request, room, call, body):
    _hub(request).record["agents"].append({"room": room, "call": call, "body": body,
                                           "userId": request["user_id"]})


@requires_auth
async def recorder_start(request):
    room = _agent_room(request)
    body = await _agent_body(request)
    if "withAi" in body and not isinstance(body["withAi"], bool):
        raise bad_request("withAi must be a boolean")
    _note(request, room, "recorder/start", body)
    await _agent_join(_hub(request), room, RECORDER, "Recorder")
    if livekit.in_room(request.app, room):
        await livekit.agent_registry(request.app).start_recorder(request.host, room, request["user_id"])
    return web.json_response({"ok": True, "withAi": bool(body.get("withAi", False))})


@requires_auth
async def recorder_stop(request):
    room = _agent_room(request)
    _note(request, room, "recorder/stop", await _agent_body(request))
    await _agent_leave(_hub(request), room, RECORDER)
    await livekit.agent_registry(request.app).stop(room, RECORDER)
    return web.json_response({"ok": True})


@requires_auth
async def translator_start(request):
    room = _agent_room(request)
    _note(request, room, "translator/start", await _agent_body(request))
    await _agent_join(_hub(request), room, TRANSLATOR, "Translator")
    if livekit.in_room(request.app, room):
        await livekit.agent_registry(request.app).start_translator(request.host, room)
    return web.json_response({"ok": True})


@requires_auth
async def translator_stop(request):
    room = _agent_room(request)
    _note(request, room, "translator/stop", await _agent_body(request))
    await _agent_leave(_hub(request), room, TRANSLATOR)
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
    hub = _hub(request)
    translator = hub.members(room).get(TRANSLATOR)
    track_name = f"translation-{lang}"
    if translator is not None and translator.ws is None and not any(t["name"] == track_name for t in translator.tracks):
        await hub.publish(room, translator, {"name": track_name, "kind": "audio", "source": "microphone",
                                             "muted": False})
    await livekit.agent_registry(request.app).translate_to(room, lang)
    return web.json_response({"ok": True, "lang": lang, "sourceLang": source})


# ---- the hub --------------------------------------------------------------------------------

def _text(message, key, required=True):
    value = message.get(key)
    if value is None and not required:
        return None
    if not isinstance(value, str) or (required and not value):
        raise ValueError(f"{key} must be a non-empty string")
    return value


def _track_of(track):
    if not isinstance(track, dict) or track.get("kind") not in ("audio", "video"):
        raise ValueError("track must name its kind, audio or video")
    return {"name": str(track.get("name") or ""), "kind": track["kind"],
            "source": str(track.get("source") or "unknown"), "muted": bool(track.get("muted", False))}


async def _hub_request(hub, room, me, message):
    """The answer's fields for one request; ValueError for a request that does not make sense."""
    kind = message.get("type")
    if kind == "publish":
        return {"sid": await hub.publish(room, me, _track_of(message.get("track")))}
    if kind == "mute":
        if not await hub.mute(room, me, _text(message, "sid"), bool(message.get("muted"))):
            raise ValueError("no such track")
        return {}
    if kind == "subscribe":
        identity, sid = _text(message, "identity"), _text(message, "sid")
        publisher = hub.members(room).get(identity)
        if publisher is None or not any(t["sid"] == sid for t in publisher.tracks):
            raise ValueError("no such track")
        subscribed = bool(message.get("subscribed", True))
        if subscribed:
            me.subscriptions.setdefault((identity, sid), 0)
        else:
            me.subscriptions.pop((identity, sid), None)
        hub.record["subscriptions"].append({"room": room, "subscriber": me.identity, "identity": identity,
                                            "sid": sid, "subscribed": subscribed})
        return {}
    if kind == "data":
        payload = _text(message, "payload")
        base64.b64decode(payload, validate=True)
        destinations = message.get("destinations") or []
        if not isinstance(destinations, list) or not all(isinstance(d, str) for d in destinations):
            raise ValueError("destinations must be a list of texts")
        await hub.route_data(room, me, payload, destinations, _text(message, "topic", required=False))
        return {}
    raise ValueError("unknown request")


async def _hub_join(request, hub, ws, message):
    """The participant the first frame joined, or None after refusing it."""
    fault = await hub.take_fault("connect")
    if fault is not None:
        await ws.send_str(json.dumps({"type": "error", "id": 0, "reason": fault.get("reason") or "connect refused"}))
        return None
    claims = verify_token(state_of(request), message.get("token"))
    if claims is None:
        await ws.send_str(json.dumps({"type": "error", "id": 0, "reason": "invalid token"}))
        return None
    key_hash = message.get("keyHash")
    if key_hash is not None and not isinstance(key_hash, str):
        key_hash = None
    room = claims["room"]
    hub.record["connects"].append({
        "room": room, "identity": claims["identity"], "protocol": message.get("protocol"),
        "autoSubscribe": message.get("autoSubscribe"), "relayOnly": message.get("relayOnly"),
        "keyHash": key_hash, "options": message.get("options")})
    me = Participant(claims["identity"], claims["name"], key_hash, ws, request.transport)
    others = [p.public() for p in hub.members(room).values() if p.identity != me.identity]
    await ws.send_str(json.dumps({"type": "ack", "id": 0, "room": room, "identity": me.identity,
                                  "name": me.name, "metadata": "", "participants": others}))
    await hub.join(room, me)
    return room, me


async def hub_socket(request):
    hub = _hub(request)
    ws = web.WebSocketResponse()
    await ws.prepare(request)
    joined = None
    try:
        async for frame in ws:
            if frame.type != WSMsgType.TEXT:
                continue
            try:
                message = json.loads(frame.data)
            except ValueError:
                continue
            if not isinstance(message, dict):
                continue
            if joined is None:
                if message.get("type") != "join":
                    await ws.send_str(json.dumps({"type": "error", "id": message.get("id"), "reason": "join first"}))
                    continue
                joined = await _hub_join(request, hub, ws, message)
                if joined is None:
                    break
                continue
            room, me = joined
            if message.get("type") == "leave":
                break
            request_id = message.get("id")
            try:
                answer = await _hub_request(hub, room, me, message)
                await ws.send_str(json.dumps({"type": "ack", "id": request_id, **answer}))
            except (ValueError, binascii.Error) as error:
                await ws.send_str(json.dumps({"type": "error", "id": request_id, "reason": str(error)}))
    finally:
        if joined is not None:
            await hub.leave(*joined)
        if not ws.closed:
            await ws.close()
    return ws


# ---- control API ----------------------------------------------------------------------------

async def control_rooms(request):
    return web.json_response(_data(request)["rooms"])


async def control_next(request):
    body = await read_json(request, required=("step",))
    step = body["step"]
    if step not in ("join", "connect"):
        raise bad_request("step must be join or connect")
    if not body.get("hang") and not body.get("fail"):
        raise bad_request("say fail or hang")
    _hub(request).faults[step].append({"hang": bool(body.get("hang")), "status": body.get("status"),
                                       "reason": body.get("reason")})
    return web.json_response({"ok": True})


async def control_release(request):
    _hub(request).release()
    return web.json_response({"ok": True})


async def control_drop(request):
    body = await read_json(request)
    dropped = 0
    for room, members in _hub(request).rooms.items():
        if body.get("room") not in (None, room):
            continue
        for participant in list(members.values()):
            if participant.transport is None or body.get("identity") not in (None, participant.identity):
                continue
            participant.transport.abort()
            dropped += 1
    return web.json_response({"dropped": dropped})


def _puppet(request, body):
    participant = _hub(request).members(_text(body, "room")).get(_text(body, "identity"))
    if participant is None or participant.ws is not None:
        raise json_error(404, "not_found", "No such puppet")
    return participant


def _control(handler):
    async def wrapper(request):
        body = await read_json(request)
        try:
            return web.json_response(await handler(request, _hub(request), body) or {"ok": True})
        except ValueError as error:
            raise bad_request(str(error))
    return wrapper


@_control
async def control_puppet_join(request, hub, body):
    identity = _text(body, "identity")
    key = _text(body, "key", required=False)
    key_hash = hashlib.sha256(key.encode()).hexdigest() if key is not None else None
    await hub.join(_text(body, "room"), Participant(identity, _text(body, "name", required=False) or identity, key_hash))


@_control
async def control_puppet_leave(request, hub, body):
    await hub.leave(body["room"], _puppet(request, body))


@_control
async def control_puppet_publish(request, hub, body):
    return {"sid": await hub.publish(body["room"], _puppet(request, body), _track_of(body))}


@_control
async def control_puppet_mute(request, hub, body):
    if not await hub.mute(body["room"], _puppet(request, body), _text(body, "sid"), bool(body.get("muted"))):
        raise json_error(404, "not_found", "No such track")


@_control
async def control_puppet_stall(request, hub, body):
    track = next((t for t in _puppet(request, body).tracks if t["sid"] == body.get("sid")), None)
    if track is None:
        raise json_error(404, "not_found", "No such track")
    track["stalled"] = bool(body.get("stalled"))


@_control
async def control_puppet_speak(request, hub, body):
    identities = body.get("identities")
    if not isinstance(identities, list) or not all(isinstance(i, str) for i in identities):
        raise ValueError("identities must be a list of texts")
    await hub.broadcast(_text(body, "room"), {"type": "speakers", "identities": identities})


@_control
async def control_puppet_data(request, hub, body):
    sender = _puppet(request, body)
    if "base64" in body:
        payload = _text(body, "base64")
        base64.b64decode(payload, validate=True)
    else:
        payload = base64.b64encode(str(body.get("text", "")).encode()).decode()
    destinations = body.get("destinations") or []
    await hub.route_data(body["room"], sender, payload, destinations, _text(body, "topic", required=False))


async def control_record(request):
    hub = _hub(request)
    rooms = {name: list(members) for name, members in hub.rooms.items() if members}
    return web.json_response(dict(hub.record, rooms=rooms))


async def _run_ticker(app):
    hub = app[HUB_KEY]

    async def loop():
        while True:
            await asyncio.sleep(_TICK_SECONDS)
            await hub.tick()

    task = asyncio.create_task(loop())
    yield
    task.cancel()
    hub.reset()


def setup(app, state):
    hub = Hub()
    app[HUB_KEY] = hub
    _reset_data(state)
    state.on_reset(_reset_data)
    state.on_reset(lambda _state: hub.reset())
    app.cleanup_ctx.append(_run_ticker)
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
    r.add_get("/livekit/", hub_socket)
    r.add_get("/livekit", hub_socket)
    r.add_get("/__test__/voice/rooms", control_rooms)
    r.add_post("/__test__/rooms/next", control_next)
    r.add_post("/__test__/rooms/release", control_release)
    r.add_post("/__test__/rooms/drop", control_drop)
    r.add_post("/__test__/rooms/puppets", control_puppet_join)
    r.add_post("/__test__/rooms/puppets/leave", control_puppet_leave)
    r.add_post("/__test__/rooms/puppets/publish", control_puppet_publish)
    r.add_post("/__test__/rooms/puppets/mute", control_puppet_mute)
    r.add_post("/__test__/rooms/puppets/stall", control_puppet_stall)
    r.add_post("/__test__/rooms/puppets/speak", control_puppet_speak)
    r.add_post("/__test__/rooms/puppets/data", control_puppet_data)
    r.add_get("/__test__/rooms/record", control_record)
