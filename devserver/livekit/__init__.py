"""The dev server's media room server: LiveKit's signalling protocol at "/livekit/rtc" (server.py),
its access tokens (tokens.py) and media forwarded without decoding (media.py).

Routes: GET "/livekit/rtc" (the WebSocket) and "/livekit/rtc/validate" (200 "success", or 401 with
the reason a token is refused), each also under "/livekit//rtc", where a client that appends
"rtc" to the URL "ws://<host>/livekit/" ends up. "/livekit/rtc/v1" (the single-connection variant)
is not served: clients fall back to "/livekit/rtc".

Control API (under ``/__test__/livekit/``):
- ``POST token`` {"room", "identity", "name"?, "ttl"? (seconds, negative for an expired token),
  "grants"? (video grant keys to override), "metadata"?}: {"token", "url"}.
- ``GET record``: {"joins", "refusals", "data", "resumes", "rooms"}; rooms: name -> {"sid",
  "metadata", "participants": [{"identity", "sid", "signal", "publisher", "subscriber",
  "subscriptions", "tracks": [{"sid", "name", "cid", "muted", "mime", "packets", "forwarded",
  "subscribers"}]}]}.
- ``POST drop`` {"room"?, "identity"?}: break signal connections without a goodbye; {"dropped"}.
- ``POST room-metadata`` {"room", "metadata"}: a room update to everyone in the room; 404 for a
  room nobody is in.
- ``POST puppets`` and ``POST puppets/leave``: participants publishing a tone (puppets.py).
"""

import asyncio

from aiohttp import web

from ..auth import state_of
from ..errors import bad_request, json_error, read_json
from . import tokens
from .puppets import Puppets
from .server import RoomServer, _load_media

SERVER_KEY = "livekit_room_server"
PUPPETS_KEY = "livekit_puppets"
PREFIX = "/__test__/livekit"


def mint_token(state, room, identity, name, **options):
    return tokens.mint(state.jwt_secret, room, identity, name, **options)


def room_server(app):
    return app[SERVER_KEY]


def _text(body, key, required=True):
    value = body.get(key)
    if value is None and not required:
        return None
    if not isinstance(value, str) or (required and not value):
        raise bad_request(f"{key} must be a non-empty string")
    return value


async def _handle(request):
    return await room_server(request.app).handle(request)


async def _validate(request):
    return await room_server(request.app).validate(request)


async def control_token(request):
    body = await read_json(request, required=("room", "identity"))
    ttl = body.get("ttl", tokens.DEFAULT_TTL_SECONDS)
    grants = body.get("grants") or {}
    if not isinstance(ttl, int) or isinstance(ttl, bool):
        raise bad_request("ttl must be an integer")
    if not isinstance(grants, dict):
        raise bad_request("grants must be an object")
    identity = _text(body, "identity")
    token = mint_token(state_of(request), _text(body, "room"), identity, _text(body, "name", False) or identity,
                       ttl=ttl, grants=grants, metadata=_text(body, "metadata", False) or "")
    return web.json_response({"token": token, "url": f"ws://{request.host}/livekit/"})


async def control_record(request):
    return web.json_response(room_server(request.app).snapshot())


async def control_drop(request):
    body = await read_json(request)
    dropped = room_server(request.app).drop(_text(body, "room", False), _text(body, "identity", False))
    return web.json_response({"dropped": dropped})


async def control_room_metadata(request):
    body = await read_json(request, required=("room",))
    metadata = body.get("metadata", "")
    if not isinstance(metadata, str):
        raise bad_request("metadata must be a string")
    if not await room_server(request.app).set_room_metadata(_text(body, "room"), metadata):
        raise json_error(404, "not_found", "Nobody is in that room")
    return web.json_response({"ok": True})


async def control_puppet(request):
    body = await read_json(request, required=("room", "identity"))
    frequency = body.get("frequency", 440)
    if not isinstance(frequency, (int, float)) or isinstance(frequency, bool) or not 20 <= frequency <= 8000:
        raise bad_request("frequency must be a number of Hz between 20 and 8000")
    identity = _text(body, "identity")
    media = await _load_media()
    sid = await request.app[PUPPETS_KEY].start(request.host, _text(body, "room"), identity,
                                               _text(body, "name", False) or identity, frequency, media)
    return web.json_response({"identity": identity, "trackSid": sid})


async def control_puppet_leave(request):
    body = await read_json(request, required=("room", "identity"))
    left = await request.app[PUPPETS_KEY].leave(_text(body, "room"), _text(body, "identity"))
    return web.json_response({"left": left})


async def _run(app):
    server = app[SERVER_KEY]
    server.start()
    yield
    await app[PUPPETS_KEY].leave_all()
    await server.stop()


def setup(app, state):
    server = RoomServer(state.jwt_secret)
    app[SERVER_KEY] = server
    app[PUPPETS_KEY] = Puppets(state.jwt_secret)
    state.on_reset(lambda _state: (asyncio.ensure_future(app[PUPPETS_KEY].leave_all()), server.reset()))
    app.cleanup_ctx.append(_run)
    r = app.router
    for base in ("/livekit/rtc", "/livekit//rtc"):
        r.add_get(base, _handle)
        r.add_get(base + "/validate", _validate)
    r.add_post(PREFIX + "/token", control_token)
    r.add_get(PREFIX + "/record", control_record)
    r.add_post(PREFIX + "/drop", control_drop)
    r.add_post(PREFIX + "/room-metadata", control_room_metadata)
    r.add_post(PREFIX + "/puppets", control_puppet)
    r.add_post(PREFIX + "/puppets/leave", control_puppet_leave)
