"""Contacts: removing and blocking, test control of contact requests, and the realtime notices
around them.

The REST endpoints of contact requests live with the messenger's (messenger_rest.py: lists with
every status, newest first; POST "/messenger/contacts/request"; PATCH ".../accept" and
".../reject"). This module adds the end of a contact and what tests of the contacts list and the
request screens need.

- DELETE /messenger/contacts/{userId}: the two are no longer contacts (their chat stays): {"ok": true}.
- POST /messenger/contacts/{userId}/block: the caller blocks the user, which also ends the contact:
  {"ok": true}. DELETE on the same path unblocks (the contact does not come back).
  The contact check (chat_room.py) answers "iBlockedThem" and "isBlocked" from these blocks.
  An unknown user answers 404.

Control API (tests):
- POST /__test__/contacts/requests {"senderId", "receiverId", "status"?, "createdAt"?,
  "updatedAt"?}: stores a request (both users must exist) and answers it as the lists show it.
- PATCH /__test__/contacts/requests/{id} {"createdAt"?, "updatedAt"?, "status"?}: changes a
  stored request (a null removes the time).
- POST /__test__/contacts/push {"requestId"}: emits "contact_request" with the request, as the
  lists show it, to its receiver.
- POST /__test__/contacts/bulk {"userId", "accepted"?, "incoming"?, "pending"?}: makes that many
  new users who are contacts of the user (each with a direct conversation), who asked the user,
  or whom the user asked; answers the new user ids by kind.
"""

import uuid

from aiohttp import web

from ..auth import requires_auth, state_of
from ..control import PREFIX
from ..errors import bad_request, json_error, read_json
from ..messenger_store import messenger_store
from ..realtime import MESSENGER, user_room
from ..state import utc_now_iso

REQUEST_STATUSES = ("PENDING", "ACCEPTED", "REJECTED")
KEY = "contacts"


def _blocks(state):
    """(blocker, blocked) pairs."""
    return state.data.setdefault(KEY, {"blocks": set()})["blocks"]


def blocked(state, blocker, other):
    return (blocker, other) in _blocks(state)


def _other_user(request):
    state = state_of(request)
    other = request.match_info["userId"]
    if other not in state.users:
        raise json_error(404, "not_found", "Unknown user")
    return state, other


@requires_auth
async def remove_contact(request):
    state, other = _other_user(request)
    messenger_store(state).contacts.discard(frozenset((request["user_id"], other)))
    return web.json_response({"ok": True})


@requires_auth
async def block(request):
    state, other = _other_user(request)
    _blocks(state).add((request["user_id"], other))
    messenger_store(state).contacts.discard(frozenset((request["user_id"], other)))
    return web.json_response({"ok": True})


@requires_auth
async def unblock(request):
    state, other = _other_user(request)
    _blocks(state).discard((request["user_id"], other))
    return web.json_response({"ok": True})


def request_view(state, record):
    """A request as the lists and events show it: the record with both users' names."""
    out = dict(record)
    for side in ("sender", "receiver"):
        user = state.users.get(record[side + "Id"], {})
        name = " ".join(p for p in (user.get("firstName"), user.get("lastName")) if p)
        out[side + "Name"] = name or user.get("username")
        out[side + "Username"] = user.get("username")
        out[side + "Avatar"] = user.get("avatarUrl")
    return out


async def notify_accepted(state, record, conversation_id):
    """Both sides learn that the request was accepted."""
    payload = dict(request_view(state, record), requestId=record["id"], conversationId=conversation_id)
    for user_id in (record["senderId"], record["receiverId"]):
        await state.sio.emit("contact_request_accepted", payload, room=user_room(user_id), namespace=MESSENGER)


def _times(body, record):
    for key in ("createdAt", "updatedAt"):
        if key in body:
            value = body[key]
            if value is not None and not isinstance(value, str):
                raise bad_request(f"{key} must be a string or null")
            record[key] = value
    if "status" in body:
        if body["status"] not in REQUEST_STATUSES:
            raise bad_request("unknown status")
        record["status"] = body["status"]


async def control_add_request(request):
    state = state_of(request)
    body = await read_json(request, required=("senderId", "receiverId"))
    for key in ("senderId", "receiverId"):
        if body[key] not in state.users:
            raise json_error(404, "not_found", f"unknown {key}")
    record = {"id": body.get("id") or str(uuid.uuid4()), "senderId": body["senderId"],
              "receiverId": body["receiverId"], "status": "PENDING", "createdAt": utc_now_iso(), "updatedAt": None}
    _times(body, record)
    messenger_store(state).contact_requests[record["id"]] = record
    return web.json_response(request_view(state, record))


async def control_change_request(request):
    state = state_of(request)
    record = messenger_store(state).contact_requests.get(request.match_info["id"])
    if record is None:
        raise json_error(404, "not_found", "Contact request not found")
    _times(await read_json(request), record)
    return web.json_response(request_view(state, record))


async def control_push(request):
    state = state_of(request)
    body = await read_json(request, required=("requestId",))
    record = messenger_store(state).contact_requests.get(body["requestId"])
    if record is None:
        raise json_error(404, "not_found", "Contact request not found")
    await state.sio.emit("contact_request", request_view(state, record), room=user_room(record["receiverId"]),
                         namespace=MESSENGER)
    return web.json_response({"ok": True})


async def control_bulk(request):
    state = state_of(request)
    store = messenger_store(state)
    body = await read_json(request, required=("userId",))
    me = body["userId"]
    if me not in state.users:
        raise json_error(404, "not_found", "unknown userId")
    made = {"accepted": [], "incoming": [], "pending": []}
    for kind in made:
        count = body.get(kind, 0)
        if not isinstance(count, int) or isinstance(count, bool) or not 0 <= count <= 10000:
            raise bad_request(f"{kind} must be a count up to 10000")
        for i in range(count):
            other = state.add_user(firstName=f"{kind.capitalize()}{i:05d}", lastName="Bulk",
                                   username=f"{kind}_{i:05d}_{uuid.uuid4().hex[:6]}")["id"]
            made[kind].append(other)
            if kind == "accepted":
                store.contacts.add(frozenset((me, other)))
                store.add_conversation("DIRECT", {me: "MEMBER", other: "MEMBER"})
                continue
            sender, receiver = (other, me) if kind == "incoming" else (me, other)
            record = {"id": str(uuid.uuid4()), "senderId": sender, "receiverId": receiver, "status": "PENDING",
                      "createdAt": utc_now_iso(), "updatedAt": None}
            store.contact_requests[record["id"]] = record
    return web.json_response(made)


def setup(app, state):
    r = app.router
    r.add_delete("/messenger/contacts/{userId}", remove_contact)
    r.add_post("/messenger/contacts/{userId}/block", block)
    r.add_delete("/messenger/contacts/{userId}/block", unblock)
    state.on_reset(lambda s: s.data.pop(KEY, None))
    r.add_post(PREFIX + "/contacts/requests", control_add_request)
    r.add_patch(PREFIX + "/contacts/requests/{id}", control_change_request)
    r.add_post(PREFIX + "/contacts/push", control_push)
    r.add_post(PREFIX + "/contacts/bulk", control_bulk)
