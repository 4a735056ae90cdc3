"""The dev server's media room server: LiveKit's signalling protocol at "/livekit/rtc" (server.py),
its access tokens (tokens.py) and media forwarded without decoding (media.py).

Routes: GET "/livekit/rtc" (the WebSocket) and "/livekit/rtc/validate" (200 "success", or 401 with
the reason a token is refused; answers carry "Access-Control-Allow-Origin" for the request's
"Origin" and OPTIONS answers a CORS preflight with 204), each also under "/livekit//rtc", where a client that appends
"rtc" to the URL "ws://<host>/livekit/" ends up. "/livekit/rtc/v1" (the single-connection variant)
is not served: clients fall back to "/livekit/rtc".

Control API (under ``/__test__/livekit/``):
- ``POST token`` {"room", "identity", "name"?, "ttl"? (seconds, negative for an expired token),
  "grants"? (video grant keys to override), "metadata"?}: {"token", "url"}.
- ``GET record``: {"joins", "refusals", "data", "resumes", "mediaBreaks", "syncStates", "rooms"}; a join
  names "subscriberPrimary"; a sync state a resumed client sent: {"identity", "answer" (its type),
  "answerId", "offerId", "subscribe", "trackSids", "publishTracks" [{"cid", "sid"}], "dataChannels"
  [{"label", "target"}]}; rooms: name -> {"sid",
  "metadata", "participants": [{"identity", "sid", "signal", "publisher", "subscriber",
  "subscriptions", "tracks": [{"sid", "name", "cid", "muted", "mime", "packets", "forwarded",
  "subscribers", "encryption" ("NONE", "GCM", "CUSTOM": as its publisher announced it),
  "recentPayloads" (the last few RTP payloads as they came, in hex), "keyFrames" (the VP8 key
  frames received), "redundantPackets" (redundant audio packets carrying an earlier frame; each
  is forwarded as its primary frame)}]}]}.
- ``POST key-frame-request`` {"room", "identity", "track"? (its first video track when not given),
  "fullIntra"? (a full intra request instead of a picture loss indication)}: asks that publisher
  for a key frame as a subscriber would; 404 for no such track.
- ``POST drop`` {"room"?, "identity"?}: break signal connections without a goodbye; {"dropped"}.
- ``POST remove`` {"room", "identity"}: sends that participant away (a leave request, then it is
  gone for everyone); 404 for nobody of that name.
- ``POST break-media`` {"room", "identity"}: that participant's media fails for good: its peer
  connections close and its client is told to join again in full (a leave request with the action
  "reconnect", reason "media failure"); 404 for nobody of that name.
- ``POST silence-media`` {"room", "identity"}: that participant's media path dies without a word:
  its peer connections stay open, but the server neither takes nor sends anything on them any more
  (ICE checks and their answers included); its later connections are not touched. 404 for nobody
  of that name.
- ``POST lose-packets`` {"room", "identity", "every"}: of the packets forwarded to that participant
  from now on, every "every"th is lost on the way (0: none); 404 for nobody of that name.
- ``POST leave`` {"room", "identity", "action": "disconnect" | "resume" | "reconnect"}: a leave
  request with that action; then the participant is gone ("disconnect", "reconnect") or only its
  signal connection closes and its session waits for a resume ("resume"); 404 for nobody of that
  name.
- ``POST refresh-token`` {"room", "identity", "ttl"?}: a fresh token for that participant, sent to
  it as a refresh-token message; {"token"}; 404 for nobody of that name.
- ``POST refuse-token`` {"token", "refused"? (true unless false)}: the room server refuses that
  token (401 on join, resume and validate, reason "token revoked") until told otherwise or reset.
- ``POST hold-offers`` {"room", "identity", "held"}: while held, that participant (in the room or
  still to join it) gets no offer for its subscriber connection, so its media connection cannot
  come up; the release sends the offer held back. {"held"}.
- ``POST mute-track`` {"room", "identity", "trackSid"? | "source"? ("microphone" unless named:
  "camera", "screen_share"), "muted"}: the server mutes (or unmutes) that published track: a mute
  request to its publisher, nothing forwarded while muted, an update to everyone; {"trackSid"}; 404
  for no such track.
- ``POST unpublish-track`` {"room", "identity", "trackSid"? | "source"?}: the server takes that
  track away: its subscribers lose it, everyone sees it gone, its publisher gets track-unpublished;
  {"trackSid"}; 404 for no such track.
- ``POST subscribed-quality`` {"room", "identity", "trackSid"? | "source"?, "qualities":
  [{"quality": "low" | "medium" | "high", "enabled"}]}: a subscribed-quality update to that
  track's publisher (every quality disabled: nobody receives it); {"trackSid"}; 404 for no such
  track.
- ``POST inject-frames`` {"room", "identity", "trackSid", "count"?}: the server puts "count" (25
  unless given) frames of its own, silence ending with the room's trailer (the join response's
  "sif_trailer"), into that subscriber's copy of an audio track, 20 ms apart, in place of the
  publisher's; {"injected"}; 404 when that participant does not receive that track.
- ``POST join-options`` {"subscriberPrimary"}: what the next join responses say (until a reset);
  with false the subscriber connection is offered only at the participant's first subscription.
- ``POST ice-servers`` {"servers": [{"urls": [...], "username"?, "credential"?}]}: the ICE servers
  the next join responses hand out (until a reset); 400 for a malformed list.
- ``POST room-metadata`` {"room", "metadata"}: a room update to everyone in the room; 404 for a
  room nobody is in.
- ``POST puppets``, ``POST puppets/leave`` and ``POST puppets/stall``: participants publishing a
  tone (puppets.py).
- ``POST puppets/data`` {"room", "identity", "text", "destinations"?, "topic"?}: a data message
  (the text's UTF-8 bytes) from that participant, as if its client had sent it; 404 for nobody of
  that name. The record's "data" entries of user messages carry "payload" (base64) and "topic".
- ``POST agents`` {"room", "identity": "ai-assistant" | "hold-music" | "meeting-recorder" |
  "voice-translator", "lang"? (the translator's language)}: the agent joins (agents.py) and
  {"identity"} answers once it is in the room; ``POST agents/leave`` {"room", "identity"}: {"left"},
  and for a recorder "recordingUrl", the path of the file it made (none when it heard nothing). A
  recorder that leaves files its recording as a meeting record of "userId" (the demo user when not
  given). ``GET agents``: {"agents": [{"room", "identity"}], "recordings": room -> {"heardSeconds"}
  (the sound the recorder has taken in so far, all tracks together)}.
"""

import asyncio

from aiohttp import web

from ..auth import state_of
from ..errors import bad_request, json_error, read_json
from . import agents as agents_module
from . import tokens
from .puppets import Puppets
from .server import RoomServer, _load_media

SERVER_KEY = "livekit_room_server"
PUPPETS_KEY = "livekit_puppets"
AGENTS_KEY = "livekit_agents"
PREFIX = "/__test__/livekit"


def mint_token(state, room, identity, name, **options):
    return tokens.mint(state.jwt_secret, room, identity, name, **options)


def room_server(app):
    return app[SERVER_KEY]


def agent_registry(app):
    return app[AGENTS_KEY]


def in_room(app, room):
    """Whether anybody is in the room `room` of the room server."""
    present = app[SERVER_KEY].rooms.get(room)
    return present is not None and bool(present.participants)


def people_in_room(app, room):
    """The user ids of everyone connected to the room `room` of the room server right now (an
    identity may carry "#" and a device after the user id)."""
    present = app[SERVER_KEY].rooms.get(room)
    return {identity.split("#")[0] for identity in present.participants} if present is not None else set()


def _text(body, key, required=True):
    value = body.get(key)
    if value is None and not required:
        return None
    if not isinstance(value, str) or (required and not value):
        raise bad_request(f"{key} must be a non-empty string")
    return value


# A browser client reaches the room server from another origin: like a LiveKit server, every origin
# is allowed, any request header, and a preflight is remembered for a day.
CORS_MAX_AGE = 86400


def _allow_origin(request, response):
    origin = request.headers.get("Origin")
    if origin:
        response.headers["Access-Control-Allow-Origin"] = origin
        response.headers["Vary"] = "Origin"
    return response


async def _handle(request):
    response = await room_server(request.app).handle(request)
    if isinstance(response, web.WebSocketResponse):
        return response  # the headers went out with the upgrade
    return _allow_origin(request, response)


async def _validate(request):
    return _allow_origin(request, await room_server(request.app).validate(request))


async def _preflight(request):
    method = request.headers.get("Access-Control-Request-Method", "").upper()
    if not request.headers.get("Origin") or method not in ("GET", "HEAD", "POST"):
        return web.Response(status=403 if method else 405)
    response = web.Response(status=204, headers={
        "Access-Control-Allow-Methods": method, "Access-Control-Max-Age": str(CORS_MAX_AGE),
        "Vary": "Origin, Access-Control-Request-Method, Access-Control-Request-Headers"})
    wanted = request.headers.get("Access-Control-Request-Headers")
    if wanted:
        response.headers["Access-Control-Allow-Headers"] = wanted
    response.headers["Access-Control-Allow-Origin"] = request.headers["Origin"]
    return response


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


async def control_remove(request):
    body = await read_json(request, required=("room", "identity"))
    if not await room_server(request.app).remove_participant(_text(body, "room"), _text(body, "identity")):
        raise json_error(404, "not_found", "Nobody of that name is in that room")
    return web.json_response({"ok": True})


async def control_break_media(request):
    body = await read_json(request, required=("room", "identity"))
    if not await room_server(request.app).break_media(_text(body, "room"), _text(body, "identity")):
        raise json_error(404, "not_found", "Nobody of that name is in that room")
    return web.json_response({"ok": True})


async def control_lose_packets(request):
    body = await read_json(request, required=("room", "identity", "every"))
    every = body["every"]
    if not isinstance(every, int) or isinstance(every, bool) or every < 0:
        raise json_error(400, "invalid_request", "every must be a whole number, 0 or more")
    if not room_server(request.app).lose_packets(_text(body, "room"), _text(body, "identity"), every):
        raise json_error(404, "not_found", "Nobody of that name is in that room")
    return web.json_response({"ok": True})


async def control_silence_media(request):
    body = await read_json(request, required=("room", "identity"))
    if not await room_server(request.app).silence_media(_text(body, "room"), _text(body, "identity")):
        raise json_error(404, "not_found", "Nobody of that name is in that room")
    return web.json_response({"ok": True})


LEAVE_ACTIONS = {"disconnect": 0, "resume": 1, "reconnect": 2}


async def control_leave(request):
    body = await read_json(request, required=("room", "identity", "action"))
    action = LEAVE_ACTIONS.get(body.get("action"))
    if action is None:
        raise bad_request("action must be one of " + ", ".join(LEAVE_ACTIONS))
    if not await room_server(request.app).ask_to_leave(_text(body, "room"), _text(body, "identity"), action):
        raise json_error(404, "not_found", "Nobody of that name is in that room")
    return web.json_response({"ok": True})


async def control_refresh_token(request):
    body = await read_json(request, required=("room", "identity"))
    ttl = body.get("ttl", tokens.DEFAULT_TTL_SECONDS)
    if not isinstance(ttl, int) or isinstance(ttl, bool):
        raise bad_request("ttl must be an integer")
    room, identity = _text(body, "room"), _text(body, "identity")
    server = room_server(request.app)
    present = server.rooms.get(room)
    participant = present.participants.get(identity) if present is not None else None
    if participant is None:
        raise json_error(404, "not_found", "Nobody of that name is in that room")
    token = participant.token
    while token == participant.token:  # a token minted in the same second as the last one is that one
        token = mint_token(state_of(request), room, identity, participant.name, ttl=ttl,
                           metadata=participant.metadata)
        ttl += 1
    if not await server.refresh_token(room, identity, token):
        raise json_error(404, "not_found", "That participant has no signal connection")
    return web.json_response({"token": token})


async def control_refuse_token(request):
    body = await read_json(request, required=("token",))
    refused = body.get("refused", True)
    if not isinstance(refused, bool):
        raise bad_request("refused must be a boolean")
    tokens_refused = room_server(request.app).refused_tokens
    (tokens_refused.add if refused else tokens_refused.discard)(_text(body, "token"))
    return web.json_response({"refused": refused})


async def control_hold_offers(request):
    body = await read_json(request, required=("room", "identity", "held"))
    held = body.get("held")
    if not isinstance(held, bool):
        raise bad_request("held must be a boolean")
    await room_server(request.app).hold_offers(_text(body, "room"), _text(body, "identity"), held)
    return web.json_response({"held": held})


async def control_ice_servers(request):
    body = await read_json(request, required=("servers",))
    servers = body.get("servers")
    if not isinstance(servers, list):
        raise bad_request("servers must be a list")
    kept = []
    for server in servers:
        urls = server.get("urls") if isinstance(server, dict) else None
        if not isinstance(urls, list) or not urls or not all(isinstance(u, str) and u for u in urls):
            raise bad_request("each server needs a non-empty list of urls")
        for key in ("username", "credential"):
            if not isinstance(server.get(key, ""), str):
                raise bad_request(f"{key} must be a string")
        kept.append({"urls": urls, "username": server.get("username", ""), "credential": server.get("credential", "")})
    room_server(request.app).ice_servers = kept
    return web.json_response({"servers": len(kept)})


async def control_room_metadata(request):
    body = await read_json(request, required=("room",))
    metadata = body.get("metadata", "")
    if not isinstance(metadata, str):
        raise bad_request("metadata must be a string")
    if not await room_server(request.app).set_room_metadata(_text(body, "room"), metadata):
        raise json_error(404, "not_found", "Nobody is in that room")
    return web.json_response({"ok": True})


async def control_key_frame_request(request):
    body = await read_json(request, required=("room", "identity"))
    track = body.get("track")
    if track is not None and not isinstance(track, str):
        raise bad_request("track must be a string")
    full_intra = body.get("fullIntra", False)
    if not isinstance(full_intra, bool):
        raise bad_request("fullIntra must be true or false")
    if not room_server(request.app).request_key_frame(_text(body, "room"), _text(body, "identity"), track,
                                                      full_intra):
        raise json_error(404, "not_found", "No such video track")
    return web.json_response({"requested": True})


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


async def control_puppet_stall(request):
    body = await read_json(request, required=("room", "identity", "stalled"))
    stalled = body.get("stalled")
    if not isinstance(stalled, bool):
        raise bad_request("stalled must be a boolean")
    if not request.app[PUPPETS_KEY].stall(_text(body, "room"), _text(body, "identity"), stalled):
        raise json_error(404, "not_found", "No such puppet")
    return web.json_response({"stalled": stalled})


async def control_puppet_data(request):
    body = await read_json(request, required=("room", "identity", "text"))
    destinations = body.get("destinations") or []
    if not isinstance(destinations, list) or not all(isinstance(d, str) for d in destinations):
        raise bad_request("destinations must be a list of texts")
    text = body.get("text")
    if not isinstance(text, str):
        raise bad_request("text must be a string")
    sent = await room_server(request.app).send_data_as(_text(body, "room"), _text(body, "identity"), text.encode(),
                                                       destinations, _text(body, "topic", False))
    if not sent:
        raise json_error(404, "not_found", "Nobody of that name is in that room")
    return web.json_response({"ok": True})


async def control_agent(request):
    body = await read_json(request, required=("room", "identity"))
    room, identity = _text(body, "room"), _text(body, "identity")
    lang = _text(body, "lang", False)
    if lang is not None and not agents_module.is_language(lang):
        raise bad_request("lang must be a language code")
    registry = agent_registry(request.app)
    if identity == agents_module.RECORDER:
        user_id = _text(body, "userId", False) or state_of(request).demo.get("userId") or ""
        await registry.start_recorder(request.host, room, user_id)
    elif identity == agents_module.TRANSLATOR:
        await registry.start_translator(request.host, room)
        if lang is not None:
            await registry.translate_to(room, lang)
    elif identity == agents_module.ASSISTANT:
        await registry.start_assistant(request.host, room)
    elif identity == agents_module.HOLD_MUSIC:
        await registry.start_hold_music(request.host, room)
    else:
        raise bad_request("identity must name an agent")
    return web.json_response({"identity": identity})


async def control_agent_leave(request):
    body = await read_json(request, required=("room", "identity"))
    room, identity = _text(body, "room"), _text(body, "identity")
    registry = agent_registry(request.app)
    registry.filed.pop(room, None)
    answer = {"left": await registry.stop(room, identity)}
    if identity == agents_module.RECORDER and registry.filed.get(room):
        answer["recordingUrl"] = "/__files__/rec/" + registry.filed[room]
    return web.json_response(answer)


async def control_agents(request):
    return web.json_response(agent_registry(request.app).snapshot())


def _file_recording(state, recording, data, seconds):
    from ..features import call_history
    return call_history.add_recording(state, recording, data, seconds)


async def _run(app):
    server = app[SERVER_KEY]
    server.start()
    yield
    await app[AGENTS_KEY].stop_all()
    await app[PUPPETS_KEY].leave_all()
    await server.stop()


SOURCES = {"microphone": 2, "camera": 1, "screen_share": 3, "screen_share_audio": 4}
QUALITIES = {"low": 0, "medium": 1, "high": 2}


def _track_choice(body):
    """(track sid, source) naming a published track in a control request."""
    track_sid = _text(body, "trackSid", False)
    source = body.get("source")
    if source is not None and source not in SOURCES:
        raise bad_request("source must be one of " + ", ".join(SOURCES))
    return track_sid, SOURCES.get(source) if source is not None else None


def _track_answer(track_sid):
    if track_sid is None:
        raise json_error(404, "not_found", "No such track is published in that room")
    return web.json_response({"trackSid": track_sid})


async def control_mute_track(request):
    body = await read_json(request, required=("room", "identity", "muted"))
    muted = body.get("muted")
    if not isinstance(muted, bool):
        raise bad_request("muted must be a boolean")
    track_sid, source = _track_choice(body)
    return _track_answer(await room_server(request.app).mute_track(
        _text(body, "room"), _text(body, "identity"), muted, track_sid, source))


async def control_unpublish_track(request):
    body = await read_json(request, required=("room", "identity"))
    track_sid, source = _track_choice(body)
    return _track_answer(await room_server(request.app).unpublish_track(
        _text(body, "room"), _text(body, "identity"), track_sid, source))


async def control_subscribed_quality(request):
    body = await read_json(request, required=("room", "identity", "qualities"))
    qualities = body.get("qualities")
    if not isinstance(qualities, list) or not all(
            isinstance(q, dict) and q.get("quality") in QUALITIES and isinstance(q.get("enabled"), bool)
            for q in qualities):
        raise bad_request('qualities must be a list of {"quality": low|medium|high, "enabled": boolean}')
    track_sid, source = _track_choice(body)
    return _track_answer(await room_server(request.app).send_subscribed_quality(
        _text(body, "room"), _text(body, "identity"), [(QUALITIES[q["quality"]], q["enabled"]) for q in qualities],
        track_sid, source))


async def control_inject_frames(request):
    body = await read_json(request, required=("room", "identity", "trackSid"))
    count = body.get("count", 25)
    if not isinstance(count, int) or isinstance(count, bool) or not 0 < count <= 1000:
        raise bad_request("count must be an integer from 1 to 1000")
    if not await room_server(request.app).inject_frames(_text(body, "room"), _text(body, "identity"),
                                                        _text(body, "trackSid"), count):
        raise json_error(404, "not_found", "That participant does not receive that audio track")
    return web.json_response({"injected": count})


async def control_join_options(request):
    body = await read_json(request, required=("subscriberPrimary",))
    primary = body.get("subscriberPrimary")
    if not isinstance(primary, bool):
        raise bad_request("subscriberPrimary must be a boolean")
    room_server(request.app).subscriber_primary = primary
    return web.json_response({"subscriberPrimary": primary})


def setup(app, state):
    server = RoomServer(state.jwt_secret)
    app[SERVER_KEY] = server
    app[PUPPETS_KEY] = Puppets(state.jwt_secret)
    app[AGENTS_KEY] = agents_module.Agents(
        state.jwt_secret, on_recording=lambda recording, data, seconds: _file_recording(state, recording, data,
                                                                                       seconds))
    state.on_reset(lambda _state: (asyncio.ensure_future(app[AGENTS_KEY].stop_all(keep_recordings=False)),
                                   asyncio.ensure_future(app[PUPPETS_KEY].leave_all()), server.reset()))
    app.cleanup_ctx.append(_run)
    r = app.router
    for base in ("/livekit/rtc", "/livekit//rtc"):
        r.add_get(base, _handle)
        r.add_get(base + "/validate", _validate)
        r.add_route("OPTIONS", base, _preflight)
        r.add_route("OPTIONS", base + "/validate", _preflight)
    r.add_post(PREFIX + "/token", control_token)
    r.add_get(PREFIX + "/record", control_record)
    r.add_post(PREFIX + "/drop", control_drop)
    r.add_post(PREFIX + "/break-media", control_break_media)
    r.add_post(PREFIX + "/silence-media", control_silence_media)
    r.add_post(PREFIX + "/lose-packets", control_lose_packets)
    r.add_post(PREFIX + "/remove", control_remove)
    r.add_post(PREFIX + "/hold-offers", control_hold_offers)
    r.add_post(PREFIX + "/leave", control_leave)
    r.add_post(PREFIX + "/refresh-token", control_refresh_token)
    r.add_post(PREFIX + "/refuse-token", control_refuse_token)
    r.add_post(PREFIX + "/room-metadata", control_room_metadata)
    r.add_post(PREFIX + "/key-frame-request", control_key_frame_request)
    r.add_post(PREFIX + "/ice-servers", control_ice_servers)
    r.add_post(PREFIX + "/mute-track", control_mute_track)
    r.add_post(PREFIX + "/unpublish-track", control_unpublish_track)
    r.add_post(PREFIX + "/subscribed-quality", control_subscribed_quality)
    r.add_post(PREFIX + "/inject-frames", control_inject_frames)
    r.add_post(PREFIX + "/join-options", control_join_options)
    r.add_post(PREFIX + "/puppets", control_puppet)
    r.add_post(PREFIX + "/puppets/leave", control_puppet_leave)
    r.add_post(PREFIX + "/puppets/stall", control_puppet_stall)
    r.add_post(PREFIX + "/puppets/data", control_puppet_data)
    r.add_post(PREFIX + "/agents", control_agent)
    r.add_post(PREFIX + "/agents/leave", control_agent_leave)
    r.add_get(PREFIX + "/agents", control_agents)
