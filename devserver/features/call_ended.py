"""The end of a call over REST, beside the "call_ended" event of "/messenger".

- ``POST /messenger/call-ended`` {"conversationId", "roomName"} (both non-empty texts): the caller's
  call in that room is over. Every other member of the conversation gets the "call_ended" event
  {"conversationId", "roomName", "userId"} the socket event would send, so a ringing side stops.
  The end is recorded first (features/call_records.py); the socket event's twin changes nothing.
  Answers {"ok": true}; 400 for a bad body, 404 for an unknown conversation, 403 for a non-member.

Control API:
- ``GET /__test__/calls/ended`` answers the ends received so far, oldest first:
  {"ended": [{"userId", "conversationId", "roomName"}]}.
"""

from aiohttp import web

from ..auth import requires_auth, state_of
from ..errors import bad_request, json_error, read_json
from ..messenger_store import messenger_store
from ..realtime import MESSENGER, user_room
from . import call_records

KEY = "call_ended"


def _reset(state):
    state.data[KEY] = []


def _text(body, key):
    value = body.get(key)
    if not isinstance(value, str) or not value:
        raise bad_request(f"{key} must be a non-empty string")
    return value


@requires_auth
async def call_ended(request):
    body = await read_json(request)
    conversation_id = _text(body, "conversationId")
    room_name = _text(body, "roomName")
    state = state_of(request)
    user_id = request["user_id"]
    store = messenger_store(state)
    conversation = store.conversations.get(conversation_id)
    if conversation is None:
        raise json_error(404, "not_found", "Conversation not found")
    if not store.is_member(conversation, user_id):
        raise json_error(403, "forbidden", "Not a member of this conversation")
    state.data[KEY].append({"userId": user_id, "conversationId": conversation_id, "roomName": room_name})
    await call_records.ended(state, conversation_id, room_name, user_id)
    payload = {"conversationId": conversation_id, "roomName": room_name, "userId": user_id}
    for member in list(conversation["members"]):
        if member != user_id:
            await state.sio.emit("call_ended", payload, room=user_room(member), namespace=MESSENGER)
    return web.json_response({"ok": True})


async def control_ended(request):
    return web.json_response({"ended": state_of(request).data[KEY]})


def setup(app, state):
    state.on_reset(_reset)
    app.router.add_post("/messenger/call-ended", call_ended)
    app.router.add_get("/__test__/calls/ended", control_ended)
