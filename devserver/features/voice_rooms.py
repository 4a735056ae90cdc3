"""Call rooms: the least the messenger's call buttons need until the calls feature grows its own.

- POST /voice/rooms {"conversationId"?, "withAi"?}: a new room; only a member may open one for a
  conversation (403), an unknown conversation is 404. Answers {"roomName", "conversationId"}.
- POST /voice/rooms/{room}/join {}: answers {"roomName", "token", "url"} for a known room, 404 otherwise.
"""

import uuid

from aiohttp import web

from ..auth import requires_auth, state_of
from ..errors import bad_request, json_error, read_json
from ..messenger_store import messenger_store

ROOMS_KEY = "voice_rooms"


@requires_auth
async def create_room(request):
    state = state_of(request)
    body = await read_json(request)
    conversation_id = body.get("conversationId")
    if conversation_id is not None:
        if not isinstance(conversation_id, str) or not conversation_id:
            raise bad_request("conversationId must be a non-empty string")
        store = messenger_store(state)
        conversation = store.conversations.get(conversation_id)
        if conversation is None:
            raise json_error(404, "not_found", "Conversation not found")
        if not store.is_member(conversation, request["user_id"]):
            raise json_error(403, "forbidden", "Not a member of this conversation")
    if "withAi" in body and not isinstance(body["withAi"], bool):
        raise bad_request("withAi must be a boolean")
    room = f"room-{uuid.uuid4().hex[:12]}"
    state.data[ROOMS_KEY][room] = {"roomName": room, "conversationId": conversation_id,
                                   "withAi": body.get("withAi", False), "createdBy": request["user_id"]}
    return web.json_response({"roomName": room, "conversationId": conversation_id}, status=201)


@requires_auth
async def join_room(request):
    state = state_of(request)
    await read_json(request)
    room = state.data[ROOMS_KEY].get(request.match_info["room"])
    if room is None:
        raise json_error(404, "not_found", "Room not found")
    return web.json_response({"roomName": room["roomName"], "token": f"lk-{uuid.uuid4().hex}",
                              "url": "ws://127.0.0.1:0/livekit"})


def _reset(state):
    state.data[ROOMS_KEY] = {}


def setup(app, state):
    state.on_reset(_reset)
    app.router.add_post("/voice/rooms", create_room)
    app.router.add_post("/voice/rooms/{room}/join", join_room)
