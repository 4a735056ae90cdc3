"""What the chat room reaches beyond the messenger: call rooms and plain files served on loopback
for the chat room's downloads (other users' presence lives in profile.py).

- ``POST /voice/rooms`` {"conversationId"?, "withAi"?} answers {"roomName"}.
- ``POST /voice/rooms/{room}/join`` {} answers {"roomName", "token", "url"}; 404 for an unknown room.
- ``GET /fixtures/{name}`` serves a fixture file without authentication (the journal keeps the
  request's headers, so a test can check what a download sent).

Control API:
- ``POST /__test__/fixtures`` {"name", "text"? | "base64"?, "contentType"?}
- ``GET /__test__/voice/rooms`` answers the rooms made so far, oldest first.
"""

import base64
import binascii
import re

from aiohttp import web

from ..auth import requires_auth, state_of
from ..errors import bad_request, json_error, read_json

KEY = "chat_room_services"
_NAME = re.compile(r"^[A-Za-z0-9_.-]{1,128}$")


def _data(request):
    return state_of(request).data[KEY]


def _reset(state):
    state.data[KEY] = {"rooms": [], "fixtures": {}, "next": 1}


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
    data["rooms"].append({"roomName": name, "conversationId": conversation, "createdBy": request["user_id"],
                          "members": [request["user_id"]]})
    return web.json_response({"roomName": name})


@requires_auth
async def join_room(request):
    await read_json(request)
    room_name = request.match_info["room"]
    room = next((r for r in _data(request)["rooms"] if r["roomName"] == room_name), None)
    if room is None:
        raise json_error(404, "not_found", "Room not found")
    if request["user_id"] not in room["members"]:
        room["members"].append(request["user_id"])
    return web.json_response({"roomName": room_name, "token": f"dev-room-token-{room_name}",
                              "url": "ws://127.0.0.1:1/rtc"})


async def control_fixture(request):
    body = await read_json(request, required=("name",))
    name = body["name"]
    if not isinstance(name, str) or not _NAME.match(name):
        raise bad_request("name must be 1-128 of letters, digits, '_', '.', '-'")
    if "base64" in body:
        try:
            data = base64.b64decode(body["base64"], validate=True)
        except (binascii.Error, TypeError):
            raise bad_request("base64 is not valid")
    else:
        data = str(body.get("text", "")).encode()
    _data(request)["fixtures"][name] = (data, body.get("contentType") or "application/octet-stream")
    return web.json_response({"url": f"/fixtures/{name}", "size": len(data)})


async def serve_fixture(request):
    fixture = _data(request)["fixtures"].get(request.match_info["name"])
    if fixture is None:
        raise json_error(404, "not_found", "Fixture not found")
    data, content_type = fixture
    return web.Response(body=data, content_type=content_type)


async def control_rooms(request):
    return web.json_response(_data(request)["rooms"])


def setup(app, state):
    _reset(state)
    state.on_reset(_reset)
    r = app.router
    r.add_post("/voice/rooms", create_room)
    r.add_post("/voice/rooms/{room}/join", join_room)
    r.add_get("/fixtures/{name}", serve_fixture)
    r.add_post("/__test__/fixtures", control_fixture)
    r.add_get("/__test__/voice/rooms", control_rooms)
