"""What a call between the members of a conversation leaves behind, as the service records it.

A call starts with the caller's "call_invite" in a conversation (features/messenger_socket.py):
everybody else of the conversation is called. "call_answered" from a callee answers it. A
"call_ended" (the socket event, or ``POST /messenger/call-ended``; the client sends both, the
second changes nothing) ends it:
- from the caller: the call is over; callees who never answered missed it;
- from a callee who never answered: that callee declined; from one who answered: that callee
  left. The call is over once every callee has declined or left.

When a call is over, every member of it gets an item at the top of their call history
(features/call_history.py), all under one call id:
- the caller: "isOutgoing" true, "isMissed" false, the callees who answered as "participants"
  (every callee when nobody did), "durationSec" from the first answer to the end (0 unanswered);
- each callee: "isOutgoing" false, the caller as the participant, "isMissed" true when that callee
  neither answered nor declined, "durationSec" from that callee's answer to the end (0 otherwise).
Items carry "id", "participants" ({"userId", "displayName", "avatarUrl"}), "withAi" false,
"startedAt" (the invitation), "durationSec", "isOutgoing", "isMissed" and "conversationId".

The conversation gets one system message, sent to every member as "new_message", before the
"call_ended" relay reaches anybody:
- "📞 Call ended · m:ss" (h:mm:ss from an hour) from the caller, when anybody answered;
- "📞 Call declined" from the callee who declined, when everybody declined;
- "📞 Missed call" from the caller, otherwise.

Control API:
- ``POST /__test__/calls/clock`` {"seconds": number}: moves the clock of call times forward, so a
  test gets a call of a known length without waiting for it.
- ``GET /__test__/calls/records``: {"calls": [...]}, every call recorded so far, oldest first.
"""

import uuid
from datetime import datetime, timedelta, timezone

from aiohttp import web

from ..auth import state_of
from ..errors import bad_request, read_json
from ..messenger_store import messenger_store
from ..realtime import MESSENGER, user_room
from ..state import iso_of
from .call_history import calls_of

KEY = "call_records"  # {"calls": [record, ...], "offset": seconds}

MISSED_LINE = "📞 Missed call"
DECLINED_LINE = "📞 Call declined"
ENDED_LINE = "📞 Call ended · {}"


def _data(state):
    return state.data.setdefault(KEY, {"calls": [], "offset": 0.0})


def _now(state):
    return datetime.now(timezone.utc) + timedelta(seconds=_data(state)["offset"])


def _running(state, conversation_id, room_name):
    for record in reversed(_data(state)["calls"]):
        if record["roomName"] == room_name and record["conversationId"] == conversation_id:
            return None if record["over"] else record
    return None


def _person(state, user_id):
    user = state.users.get(user_id) or {}
    name = " ".join(p for p in (user.get("firstName"), user.get("lastName")) if p)
    return {"userId": user_id, "displayName": name or user.get("username") or user_id,
            "avatarUrl": user.get("avatarUrl")}


def duration_text(seconds):
    hours, rest = divmod(int(seconds), 3600)
    minutes, secs = divmod(rest, 60)
    return f"{hours}:{minutes:02d}:{secs:02d}" if hours else f"{minutes}:{secs:02d}"


def invited(state, conversation, room_name, caller_id):
    """The caller rings the other members of the conversation in the room. A repeated invitation
    into a call that still runs changes nothing."""
    if _running(state, conversation["id"], room_name) is not None:
        return
    callees = [m for m in conversation["members"] if m != caller_id]
    if not callees:
        return
    _data(state)["calls"].append({
        "id": f"call-{uuid.uuid4().hex[:12]}", "roomName": room_name, "conversationId": conversation["id"],
        "callerId": caller_id, "callees": callees, "startedAt": _now(state), "answered": {}, "declined": [],
        "left": [], "over": False})


def answered(state, conversation_id, room_name, user_id):
    record = _running(state, conversation_id, room_name)
    if record is not None and user_id in record["callees"]:
        record["answered"].setdefault(user_id, _now(state))


async def ended(state, conversation_id, room_name, user_id):
    """A member ends the call on their side; records the call when that makes it over."""
    record = _running(state, conversation_id, room_name)
    if record is None:
        return
    if user_id in record["callees"]:
        side = "left" if user_id in record["answered"] else "declined"
        if user_id not in record[side]:
            record[side].append(user_id)
        if any(c not in record["declined"] and c not in record["left"] for c in record["callees"]):
            return
    elif user_id != record["callerId"]:
        return
    await _finish(state, record)


def _seconds(since, until):
    return max(0, int(round((until - since).total_seconds())))


async def _finish(state, record):
    record["over"] = True
    now = _now(state)
    caller = record["callerId"]
    callees = record["callees"]
    took = record["answered"]
    base = {"id": record["id"], "withAi": False, "startedAt": iso_of(record["startedAt"]),
            "conversationId": record["conversationId"]}
    duration = _seconds(min(took.values()), now) if took else 0
    calls_of(state, caller).insert(0, {
        **base, "participants": [_person(state, c) for c in callees if c in took or not took],
        "durationSec": duration, "isOutgoing": True, "isMissed": False})
    for callee in callees:
        calls_of(state, callee).insert(0, {
            **base, "participants": [_person(state, caller)],
            "durationSec": _seconds(took[callee], now) if callee in took else 0, "isOutgoing": False,
            "isMissed": callee not in took and callee not in record["declined"]})

    if took:
        sender, line = caller, ENDED_LINE.format(duration_text(duration))
    elif record["declined"] and all(c in record["declined"] for c in callees):
        sender, line = record["declined"][0], DECLINED_LINE
    else:
        sender, line = caller, MISSED_LINE
    store = messenger_store(state)
    conversation = store.conversations.get(record["conversationId"])
    if conversation is None:
        return
    message = store.add_message(conversation["id"], sender, line, sentAt=iso_of(now), isSystem=True,
                                isRead=False, isDelivered=False, isEdited=False, reactions=[],
                                threadReplyCount=0)
    payload = store.public_message(message)
    for member in list(conversation["members"]):
        await state.sio.emit("new_message", payload, room=user_room(member), namespace=MESSENGER)


def _public(record):
    out = dict(record)
    out["startedAt"] = iso_of(record["startedAt"])
    out["answered"] = {k: iso_of(v) for k, v in record["answered"].items()}
    return out


async def control_clock(request):
    body = await read_json(request, required=("seconds",))
    seconds = body["seconds"]
    if isinstance(seconds, bool) or not isinstance(seconds, (int, float)) or seconds < 0:
        raise bad_request("seconds must be a number of seconds, not negative")
    _data(state_of(request))["offset"] += float(seconds)
    return web.json_response({"ok": True})


async def control_records(request):
    return web.json_response({"calls": [_public(r) for r in _data(state_of(request))["calls"]]})


def setup(app, state):
    state.on_reset(lambda s: s.data.__setitem__(KEY, {"calls": [], "offset": 0.0}))
    app.router.add_post("/__test__/calls/clock", control_clock)
    app.router.add_get("/__test__/calls/records", control_records)
