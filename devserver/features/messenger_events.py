"""What the messenger hears besides messages: the realtime pushes that follow contact and group
changes, group calls and incoming calls, and the test hook that fills the two badge sources (the
call history, kept by call_history.py, and the calendar invitations, kept by calendar.py).

Realtime pushes on "/messenger", to the room of each user concerned:
  "contact_request" to the receiver of a new request, "contact_request_accepted" to its sender;
  "group_created", "group_updated", "group_member_added", "group_member_removed",
  "group_role_changed", "group_deleted" to every member (before and after the change).

Control API:
  POST /__test__/badges {"userId", "calls"?: [...] | "missedCalls"?: n, "invites"?: [...] | "pendingInvites"?: n}
      replaces the user's call history and calendar invitations ("missedCalls" and "pendingInvites"
      make that many plain entries).
  POST /__test__/messenger/call-invite {"toUserId", "fromUserId", "conversationId", "roomName", "e2eeKey"?}
      "call_invite" to toUserId as from the second user, with that user's display name.
  POST /__test__/messenger/group-call {"conversationId", "roomName"?, "ended"?: bool}
      "group_call_started" (with a room name) or "group_call_ended" to every member.
"""

import uuid

from aiohttp import web

from . import calendar
from . import call_history as history
from ..auth import state_of
from ..errors import bad_request, json_error, read_json
from ..messenger_store import install, messenger_store
from ..realtime import MESSENGER, user_room


def display_name(state, user_id):
    user = state.users.get(user_id, {})
    name = " ".join(p for p in (user.get("firstName"), user.get("lastName")) if p)
    return name or user.get("username") or user_id


async def push(state, user_ids, event, data):
    """Emits `event` to each user's room once; users without a socket simply miss it."""
    for user_id in dict.fromkeys(user_ids):
        await state.sio.emit(event, data, room=user_room(user_id), namespace=MESSENGER)


async def push_group_event(state, member_ids, event, conversation_id, **extra):
    await push(state, member_ids, event, dict({"conversationId": conversation_id}, **extra))


def _user(state, body, key):
    value = body.get(key)
    if not isinstance(value, str) or not value:
        raise bad_request(f"{key} must be a non-empty string")
    if value not in state.users:
        raise json_error(404, "not_found", f"Unknown user: {value}")
    return value


def _entries(body, key, count_key, make):
    if key in body:
        entries = body[key]
        if not isinstance(entries, list) or not all(isinstance(e, dict) for e in entries):
            raise bad_request(f"{key} must be a list of objects")
        return [dict(e) for e in entries]
    count = body.get(count_key, 0)
    if not isinstance(count, int) or isinstance(count, bool) or count < 0:
        raise bad_request(f"{count_key} must be a non-negative integer")
    return [make() for _ in range(count)]


async def control_badges(request):
    state = state_of(request)
    body = await read_json(request)
    user_id = _user(state, body, "userId")
    calls = _entries(body, "calls", "missedCalls", lambda: {"id": str(uuid.uuid4()), "isMissed": True})
    history.set_calls(state, user_id, calls)
    invites = _entries(body, "invites", "pendingInvites", lambda: {"id": str(uuid.uuid4()), "status": "PENDING"})
    calendar.replace_invites(state, user_id, invites)
    return web.json_response({"ok": True, "calls": len(calls), "invites": len(invites)})


def _text(body, key, required=True):
    value = body.get(key)
    if value is None and not required:
        return None
    if not isinstance(value, str) or not value:
        raise bad_request(f"{key} must be a non-empty string")
    return value


async def control_call_invite(request):
    state = state_of(request)
    body = await read_json(request)
    to_user = _user(state, body, "toUserId")
    from_user = _user(state, body, "fromUserId")
    payload = {"conversationId": _text(body, "conversationId"), "roomName": _text(body, "roomName"),
               "fromUserId": from_user, "fromUserName": body.get("fromUserName") or display_name(state, from_user)}
    key = _text(body, "e2eeKey", required=False)
    if key is not None:
        payload["e2eeKey"] = key
    await push(state, [to_user], "call_invite", payload)
    return web.json_response({"ok": True})


async def control_group_call(request):
    state = state_of(request)
    body = await read_json(request)
    conversation = messenger_store(state).conversations.get(_text(body, "conversationId"))
    if conversation is None:
        raise json_error(404, "not_found", "Conversation not found")
    members = list(conversation["members"])
    if body.get("ended"):
        conversation.pop("activeCallRoomName", None)
        await push(state, members, "group_call_ended", {"conversationId": conversation["id"]})
    else:
        room = _text(body, "roomName")
        conversation["activeCallRoomName"] = room
        await push(state, members, "group_call_started", {"conversationId": conversation["id"], "roomName": room})
    return web.json_response({"ok": True})


def setup(app, state):
    install(state)
    app.router.add_post("/__test__/badges", control_badges)
    app.router.add_post("/__test__/messenger/call-invite", control_call_invite)
    app.router.add_post("/__test__/messenger/group-call", control_group_call)
