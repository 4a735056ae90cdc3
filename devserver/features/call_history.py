"""The call history and the group calls of the signed-in user.

Routes (bearer checked):
  GET /voice/call-history?page=&limit=  the caller's calls, newest first, as stored (items are kept
      exactly as given, so a test can store items of the wrong shape).
  GET /voice/group-calls/active          {"calls": [...]}: every group call the caller hosts or is
      invited to, in creation order, each with its host and invitations.

The demo seed gives the demo user five calls: a missed one, one answered by the AI twin with its
transcript, one with the AI assistant alone, a recorded one and a summarised one.

Control API:
  POST /__test__/call-history {"userId", "items": [...], "replace"?: bool}
      adds the items (any JSON values) before the user's calls, or replaces them all.
  POST /__test__/group-calls {"hostUserId", "inviteeIds"?: [...], "status"?, "id"?, "livekitRoomName"?}
      creates a group call (status "ACTIVE" unless given; invitations "CALLING"); answers the call.
  POST /__test__/group-calls/{id} {"status"?, "hostUserId"?, "invites"?: {userId: status}}
      changes a call; each changed invitation is pushed as "group_call_status" to the call's users.
  POST /__test__/group-calls/{id}/end {"reason"?}
      removes the call and pushes "group_call_ended" {"groupCallId", "reason"} to its users.
The other group-call events ("group_call_kicked", "group_call_mute_request",
"group_call_host_changed") go through POST /__test__/sockets/emit.
"""

import uuid
from datetime import datetime, timedelta, timezone

from aiohttp import web

from ..auth import requires_auth, state_of
from ..errors import bad_request, json_error, query_int, read_json
from ..realtime import MESSENGER, user_room
from ..state import iso_of, utc_now_iso

KEY = "call_history"  # {"calls": {user id: [item, ...]}, "group_calls": [call, ...]}

CALL_STATUSES = ("LOBBY", "ACTIVE", "ENDED")
INVITE_STATUSES = ("CALLING", "JOINED", "DECLINED", "TIMEOUT", "LEFT")


def _data(state):
    return state.data.setdefault(KEY, {"calls": {}, "group_calls": []})


def calls_of(state, user_id):
    """The user's call history, newest first; the list itself, so callers may replace its content."""
    return _data(state)["calls"].setdefault(user_id, [])


def set_calls(state, user_id, items):
    calls_of(state, user_id)[:] = items


def _seed(state):
    user_id = state.demo.get("userId")
    if not user_id:
        return
    now = datetime.now(timezone.utc)

    def at(minutes_ago):
        return iso_of(now - timedelta(minutes=minutes_ago))

    anna = {"userId": "00000000-0000-4000-8000-0000000000a1", "displayName": "Anna Petrova", "avatarUrl": None}
    boris = {"userId": "00000000-0000-4000-8000-0000000000b2", "displayName": "Boris Ivanov"}
    set_calls(state, user_id, [
        {"id": "call-missed", "participants": [anna], "withAi": False, "startedAt": at(12),
         "durationSec": 0, "isOutgoing": False, "isMissed": True},
        {"id": "call-twin", "participants": [boris], "withAi": False, "startedAt": at(95), "durationSec": 64,
         "isOutgoing": False, "isMissed": False,
         "aiTwinSummary": "Boris asked to move Friday's review to Monday at 11.",
         "aiTwinTranscript": [
             {"role": "user", "text": "Hi, can we move the review?"},
             {"role": "assistant", "text": "Of course. Monday at 11 is free; shall I put it in?"},
             {"role": "user", "text": "Yes, please."}]},
        {"id": "call-ai", "participants": [], "withAi": True, "startedAt": at(60 * 5), "durationSec": 310,
         "isOutgoing": True, "isMissed": False},
        {"id": "call-recorded", "participants": [anna, boris], "withAi": False, "startedAt": at(60 * 26),
         "durationSec": 1820, "isOutgoing": True, "isMissed": False, "conversationId": None,
         "meetingSummary": {"summary": "", "recordingUrl": "https://media.zorva.local/rec/call-recorded.ogg"}},
        {"id": "call-summarised", "participants": [boris], "withAi": False, "startedAt": at(60 * 50),
         "durationSec": 2400, "isOutgoing": False, "isMissed": False,
         "meetingSummary": {"summary": "Budget agreed; Boris sends the draft by Thursday.",
                            "recordingUrl": "https://media.zorva.local/rec/call-summarised.ogg"}},
    ])


@requires_auth
async def call_history(request):
    page = query_int(request, "page", 0, 0, 10 ** 6)
    limit = query_int(request, "limit", 50, 1, 200)
    calls = calls_of(state_of(request), request["user_id"])
    return web.json_response(calls[page * limit:(page + 1) * limit])


def _summary(state, user_id):
    user = state.users.get(user_id)
    if user is None:
        return {"id": user_id, "profile": None}
    return {"id": user_id, "profile": {"firstName": user.get("firstName") or None,
                                       "lastName": user.get("lastName") or None,
                                       "avatarUrl": user.get("avatarUrl")}}


def _wire(state, call):
    invites = []
    for invite in call["invites"]:
        wire = dict(invite)
        wire["user"] = _summary(state, invite["userId"])
        invites.append(wire)
    body = {k: v for k, v in call.items() if k != "invites"}
    body["host"] = _summary(state, call["hostUserId"])
    body["invites"] = invites
    return body


def _concerns(call, user_id):
    return call["hostUserId"] == user_id or any(i["userId"] == user_id for i in call["invites"])


@requires_auth
async def active_group_calls(request):
    state = state_of(request)
    user_id = request["user_id"]
    calls = [_wire(state, c) for c in _data(state)["group_calls"] if _concerns(c, user_id)]
    return web.json_response({"calls": calls})


def _text(body, key, required=True):
    value = body.get(key)
    if value is None and not required:
        return None
    if not isinstance(value, str) or not value:
        raise bad_request(f"{key} must be a non-empty string")
    return value


def _known_user(state, body, key):
    user_id = _text(body, key)
    if user_id not in state.users:
        raise json_error(404, "not_found", f"Unknown user: {user_id}")
    return user_id


def _status(value, allowed, key):
    if value not in allowed:
        raise bad_request(f"{key} must be one of {', '.join(allowed)}")
    return value


def _call(state, call_id):
    for call in _data(state)["group_calls"]:
        if call["id"] == call_id:
            return call
    raise json_error(404, "not_found", "Group call not found")


def _users_of(call):
    return [call["hostUserId"]] + [i["userId"] for i in call["invites"]]


async def _push(state, user_ids, event, data):
    for user_id in dict.fromkeys(user_ids):
        await state.sio.emit(event, data, room=user_room(user_id), namespace=MESSENGER)


async def control_call_history(request):
    state = state_of(request)
    body = await read_json(request)
    user_id = _known_user(state, body, "userId")
    items = body.get("items")
    if not isinstance(items, list):
        raise bad_request("items must be a list")
    calls = calls_of(state, user_id)
    if body.get("replace"):
        calls[:] = list(items)
    else:
        calls[:0] = list(items)
    return web.json_response({"ok": True, "count": len(calls)})


async def control_create_group_call(request):
    state = state_of(request)
    body = await read_json(request)
    host = _known_user(state, body, "hostUserId")
    invitees = body.get("inviteeIds", [])
    if not isinstance(invitees, list) or not all(isinstance(i, str) and i for i in invitees):
        raise bad_request("inviteeIds must be a list of user ids")
    call_id = _text(body, "id", required=False) or str(uuid.uuid4())
    if any(c["id"] == call_id for c in _data(state)["group_calls"]):
        raise json_error(409, "conflict", "Group call exists")
    now = utc_now_iso()
    call = {"id": call_id,
            "livekitRoomName": _text(body, "livekitRoomName", required=False) or f"gc-{call_id}",
            "hostUserId": host,
            "status": _status(body.get("status", "ACTIVE"), CALL_STATUSES, "status"),
            "startedAt": now, "endedAt": None, "endedReason": None,
            "invites": [{"id": str(uuid.uuid4()), "groupCallId": call_id, "userId": user_id, "status": "CALLING",
                         "invitedAt": now, "respondedAt": None, "joinedAt": None, "leftAt": None}
                        for user_id in invitees]}
    _data(state)["group_calls"].append(call)
    return web.json_response(_wire(state, call))


async def control_change_group_call(request):
    state = state_of(request)
    call = _call(state, request.match_info["id"])
    body = await read_json(request)
    if "status" in body:
        call["status"] = _status(body["status"], CALL_STATUSES, "status")
    if "hostUserId" in body:
        call["hostUserId"] = _known_user(state, body, "hostUserId")
    changes = body.get("invites", {})
    if not isinstance(changes, dict):
        raise bad_request("invites must map user ids to statuses")
    now = utc_now_iso()
    for user_id, status in changes.items():
        invite = next((i for i in call["invites"] if i["userId"] == user_id), None)
        if invite is None:
            raise json_error(404, "not_found", f"No invitation for {user_id}")
        invite["status"] = _status(status, INVITE_STATUSES, "invites")
        invite["respondedAt"] = now
        if status == "JOINED":
            invite["joinedAt"] = now
        elif status == "LEFT":
            invite["leftAt"] = now
    if changes:
        await _push(state, _users_of(call), "group_call_status",
                    {"groupCallId": call["id"], "invites": _wire(state, call)["invites"]})
    return web.json_response(_wire(state, call))


async def control_end_group_call(request):
    state = state_of(request)
    call = _call(state, request.match_info["id"])
    body = await read_json(request) if request.can_read_body else {}
    reason = body.get("reason", "ended_by_host")
    if not isinstance(reason, str):
        raise bad_request("reason must be a string")
    _data(state)["group_calls"].remove(call)
    await _push(state, _users_of(call), "group_call_ended", {"groupCallId": call["id"], "reason": reason})
    return web.json_response({"ok": True})


def setup(app, state):
    def reset(s):
        s.data[KEY] = {"calls": {}, "group_calls": []}
        _seed(s)

    state.on_reset(reset)
    app.router.add_get("/voice/call-history", call_history)
    app.router.add_get("/voice/group-calls/active", active_group_calls)
    app.router.add_post("/__test__/call-history", control_call_history)
    app.router.add_post("/__test__/group-calls", control_create_group_call)
    app.router.add_post("/__test__/group-calls/{id}", control_change_group_call)
    app.router.add_post("/__test__/group-calls/{id}/end", control_end_group_call)
