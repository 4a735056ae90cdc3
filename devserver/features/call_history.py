"""The call history and the group calls of the signed-in user.

Routes (bearer checked):
  GET /voice/call-history?page=&limit=  the caller's calls, newest first, as stored (items are kept
      exactly as given, so a test can store items of the wrong shape).
  GET /voice/group-calls/active          {"calls": [...]}: every group call the caller hosts or is
      invited to, in creation order, each with its host and invitations.
  GET /voice/call-history/{id}           one call's details: the item's "detail" object when the
      test stored one, else {"id", "startedAt", "durationSec", "isOutgoing", "withAi",
      "participants", "summary"?}; "summary" is the call's meeting record ({"id", "status",
      "summary", "recordingUrl", "transcript"}) when the item names one with "meetingId". 404 when
      the caller has no such call.
  GET /voice/recordings                  the caller's meeting records that carry "recordingUrl" (an
      empty one too: a recording that is not available), newest first:
      {"id", "participants", "durationSec", "createdAt", "recordingUrl", "status", "hasTranscript",
      "hasSummary"}.
  GET /voice/meetings                    the caller's meeting records: {"id", "participants",
      "summary", "durationSec", "actionItemsCount", "createdAt", "status"}.
  GET /voice/meetings/{id}               one meeting record: {"id", "participants", "summary",
      "keyPoints", "actionItems", "decisions", "transcript", "status"}; 404 when unknown.
  POST /voice/recordings/{id}/transcribe  (no body) the record turns "processing" until the control
      API finishes it; 404 when unknown, 409 while it is processing already.
  GET /__files__/rec/{name}              a recording's bytes, without a token (the journal keeps the
      request's headers, so a test sees that no credentials were sent); 404 when unknown.
A meeting record's values are answered as stored (so a test can store values of the wrong type);
a "recordingUrl" that starts with "/" is answered absolute, on the server's own address.

Calls between users are added as they end (features/call_records.py). The demo seed gives the demo
user five calls: a missed one, one answered by the AI twin with its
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
  POST /__test__/meetings {"userId", "meeting": {...}, "replace"?: bool}
      adds a meeting record (its "id" is required; an existing id is replaced) before the others.
  POST /__test__/meetings/{id}/finish {"transcript"?, "summary"?, "keyPoints"?, "actionItems"?,
      "decisions"?} ends the processing: status "done", hasTranscript true, the given fields set.
  POST /__test__/files/rec {"name", "text"? | "base64"? | "size"?: bytes of zeros}
      stores a recording file under /__files__/rec/<name>.
The other group-call events ("group_call_kicked", "group_call_mute_request",
"group_call_host_changed") go through POST /__test__/sockets/emit.
"""

import base64
import binascii
import io
import math
import re
import struct
import uuid
from datetime import datetime, timedelta, timezone

from aiohttp import web

from ..auth import requires_auth, state_of
from ..errors import bad_request, json_error, query_int, read_json
from ..realtime import MESSENGER, user_room
from ..state import iso_of, utc_now_iso

KEY = "call_history"  # {"calls": {user id: [item, ...]}, "group_calls": [call, ...], "meetings": {...}, "files": {...}}
_FILE_NAME = re.compile(r"^[A-Za-z0-9_.-]{1,128}$")

CALL_STATUSES = ("LOBBY", "ACTIVE", "ENDED")
INVITE_STATUSES = ("CALLING", "JOINED", "DECLINED", "TIMEOUT", "LEFT")


def _data(state):
    data = state.data.setdefault(KEY, {"calls": {}, "group_calls": []})
    data.setdefault("meetings", {})
    data.setdefault("files", {})
    return data


def meetings_of(state, user_id):
    """The user's meeting records, newest first."""
    return _data(state)["meetings"].setdefault(user_id, [])


def add_recording(state, recording, data, seconds):
    """Files a room recording (Ogg/Opus bytes) under /__files__/rec/ and a meeting record pointing to
    it for every signed-up user who was in the room (and the user a test named as its starter)."""
    data_of = _data(state)
    name = f"rec-{uuid.uuid4().hex[:12]}.ogg"
    data_of["files"][name] = (data, "audio/ogg")
    starter = [recording.started_by] if recording.started_by else []
    users = starter + [i.split("#")[0] for i in recording.people]
    for user_id in dict.fromkeys(u for u in users if u in state.users):
        others = [n for i, n in recording.people.items() if i.split("#")[0] != user_id]
        meetings_of(state, user_id).insert(0, {
            "id": name[:-len(".ogg")], "participants": others, "createdAt": iso_of(
                datetime.fromtimestamp(recording.started_at, timezone.utc)),
            "durationSec": int(round(seconds)), "recordingUrl": f"/__files__/rec/{name}", "status": "done",
            "hasTranscript": False, "hasSummary": False, "summary": "", "keyPoints": [], "actionItems": [],
            "decisions": [], "transcript": ""})
    return name


def _tone_wav(seconds=6, rate=8000):
    """A quiet 440 Hz tone: a recording the desktop player can really play."""
    frames = b"".join(struct.pack("<h", int(3000 * math.sin(2 * math.pi * 440 * i / rate)))
                      for i in range(seconds * rate))
    out = io.BytesIO()
    out.write(b"RIFF" + struct.pack("<I", 36 + len(frames)) + b"WAVEfmt ")
    out.write(struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16))
    out.write(b"data" + struct.pack("<I", len(frames)) + frames)
    return out.getvalue()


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

    # The history names real accounts of this server, so that calling one back reaches the person.
    def account(email, username, first, last):
        user = state.user_by_email(email) or state.add_user(email=email, username=username, firstName=first,
                                                            lastName=last)
        return user["id"]

    anna = {"userId": account("anna@zorva.local", "anna", "Anna", "Petrova"), "displayName": "Anna Petrova",
            "avatarUrl": None}
    boris = {"userId": account("boris.ivanov@zorva.local", "boris_ivanov", "Boris", "Ivanov"),
             "displayName": "Boris Ivanov"}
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
         "durationSec": 2400, "isOutgoing": False, "isMissed": False, "meetingId": "meet-budget",
         "meetingSummary": {"summary": "Budget agreed; Boris sends the draft by Thursday.",
                            "recordingUrl": "https://media.zorva.local/rec/call-summarised.ogg"}},
    ])
    data = _data(state)
    data["files"]["meet-budget.wav"] = (_tone_wav(), "audio/wav")
    data["files"]["meet-standup.wav"] = (_tone_wav(4), "audio/wav")
    data["meetings"][user_id] = [
        {"id": "meet-standup", "participants": ["Anna Petrova", "Boris Ivanov"], "createdAt": at(60 * 3),
         "durationSec": 905, "recordingUrl": "/__files__/rec/meet-standup.wav", "status": "done",
         "hasTranscript": False, "hasSummary": False, "summary": "", "keyPoints": [], "actionItems": [],
         "decisions": [], "transcript": ""},
        {"id": "meet-budget", "participants": ["Boris Ivanov"], "createdAt": at(60 * 50), "durationSec": 2400,
         "recordingUrl": "/__files__/rec/meet-budget.wav", "status": "done", "hasTranscript": True,
         "hasSummary": True, "summary": "Budget agreed; Boris sends the draft by Thursday.",
         "keyPoints": ["Marketing gets 10% more", "Hiring stays frozen until June"],
         "actionItems": [{"task": "Send the budget draft", "assignee": "Boris Ivanov"}, "Book the review room"],
         "decisions": ["Budget approved"],
         "transcript": "Boris: Shall we agree the budget?\nAnna: Yes, with marketing at +10%."},
    ]


@requires_auth
async def call_history(request):
    page = query_int(request, "page", 0, 0, 10 ** 6)
    limit = query_int(request, "limit", 50, 1, 200)
    calls = calls_of(state_of(request), request["user_id"])
    return web.json_response(calls[page * limit:(page + 1) * limit])


def _absolute(request, url):
    if isinstance(url, str) and url.startswith("/"):
        return f"http://{request.host}{url}"
    return url


def _meeting(state, user_id, meeting_id):
    for meeting in meetings_of(state, user_id):
        if meeting.get("id") == meeting_id:
            return meeting
    return None


def _pick(request, record, keys):
    out = {k: record[k] for k in keys if k in record}
    if "recordingUrl" in out:
        out["recordingUrl"] = _absolute(request, out["recordingUrl"])
    return out


@requires_auth
async def call_detail(request):
    state = state_of(request)
    user_id = request["user_id"]
    call_id = request.match_info["id"]
    item = next((c for c in calls_of(state, user_id) if isinstance(c, dict) and c.get("id") == call_id), None)
    if item is None:
        raise json_error(404, "not_found", "Call not found")
    if "detail" in item:
        return web.json_response(item["detail"])
    detail = {k: item.get(k) for k in ("id", "startedAt", "durationSec", "isOutgoing", "withAi", "participants")}
    meeting = _meeting(state, user_id, item.get("meetingId")) if item.get("meetingId") else None
    if meeting is not None:
        detail["summary"] = _pick(request, meeting, ("id", "status", "summary", "recordingUrl", "transcript"))
    return web.json_response(detail)


@requires_auth
async def recordings(request):
    items = [_pick(request, m, ("id", "participants", "durationSec", "createdAt", "recordingUrl", "status",
                                "hasTranscript", "hasSummary"))
             for m in meetings_of(state_of(request), request["user_id"]) if "recordingUrl" in m]
    return web.json_response(items)


@requires_auth
async def meetings(request):
    items = []
    for m in meetings_of(state_of(request), request["user_id"]):
        item = _pick(request, m, ("id", "participants", "summary", "durationSec", "createdAt", "status"))
        if "actionItemsCount" in m:
            item["actionItemsCount"] = m["actionItemsCount"]
        elif isinstance(m.get("actionItems"), list):
            item["actionItemsCount"] = len(m["actionItems"])
        items.append(item)
    return web.json_response(items)


@requires_auth
async def meeting(request):
    m = _meeting(state_of(request), request["user_id"], request.match_info["id"])
    if m is None:
        raise json_error(404, "not_found", "Meeting not found")
    return web.json_response(_pick(request, m, ("id", "participants", "summary", "keyPoints", "actionItems",
                                                "decisions", "transcript", "status")))


@requires_auth
async def transcribe(request):
    m = _meeting(state_of(request), request["user_id"], request.match_info["id"])
    if m is None:
        raise json_error(404, "not_found", "Recording not found")
    if m.get("status") == "processing":
        raise json_error(409, "conflict", "Transcription already running")
    m["status"] = "processing"
    return web.json_response({"id": m["id"], "status": "processing"})


async def serve_recording(request):
    stored = _data(state_of(request))["files"].get(request.match_info["name"])
    if stored is None:
        raise json_error(404, "not_found", "Recording not found")
    data, content_type = stored
    if isinstance(data, int):
        # A large file of zeros, streamed without holding it.
        response = web.StreamResponse(headers={"Content-Type": content_type, "Content-Length": str(data)})
        await response.prepare(request)
        chunk = bytes(1024 * 1024)
        left = data
        while left > 0:
            await response.write(chunk[:min(left, len(chunk))])
            left -= min(left, len(chunk))
        await response.write_eof()
        return response
    return web.Response(body=data, content_type=content_type)


async def control_meeting(request):
    state = state_of(request)
    body = await read_json(request)
    user_id = _known_user(state, body, "userId")
    record = body.get("meeting")
    if not isinstance(record, dict) or not isinstance(record.get("id"), str) or not record["id"]:
        raise bad_request("meeting must be an object with a text id")
    items = meetings_of(state, user_id)
    if body.get("replace"):
        items.clear()
    items[:] = [m for m in items if m.get("id") != record["id"]]
    items.insert(0, dict(record))
    return web.json_response({"ok": True, "count": len(items)})


async def control_finish_meeting(request):
    state = state_of(request)
    body = await read_json(request) if request.can_read_body else {}
    meeting_id = request.match_info["id"]
    for items in _data(state)["meetings"].values():
        for m in items:
            if m.get("id") == meeting_id:
                m["status"] = "done"
                m["hasTranscript"] = True
                for key in ("transcript", "summary", "keyPoints", "actionItems", "decisions"):
                    if key in body:
                        m[key] = body[key]
                if m.get("summary"):
                    m["hasSummary"] = True
                return web.json_response({"ok": True})
    raise json_error(404, "not_found", "Meeting not found")


async def control_file(request):
    body = await read_json(request, required=("name",))
    name = body["name"]
    if not isinstance(name, str) or not _FILE_NAME.match(name):
        raise bad_request("name must be 1-128 of letters, digits, '_', '.', '-'")
    content_type = body.get("contentType") or "audio/mpeg"
    if "size" in body:
        size = body["size"]
        if not isinstance(size, int) or size < 0:
            raise bad_request("size must be a whole number of bytes")
        data = size
    elif "base64" in body:
        try:
            data = base64.b64decode(body["base64"], validate=True)
        except (binascii.Error, TypeError):
            raise bad_request("base64 is not valid")
    else:
        data = str(body.get("text", "")).encode()
    _data(state_of(request))["files"][name] = (data, content_type)
    return web.json_response({"url": f"/__files__/rec/{name}"})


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
        s.data[KEY] = {"calls": {}, "group_calls": [], "meetings": {}, "files": {}}
        _seed(s)

    state.on_reset(reset)
    app.router.add_get("/voice/call-history", call_history)
    app.router.add_get("/voice/call-history/{id}", call_detail)
    app.router.add_get("/voice/group-calls/active", active_group_calls)
    app.router.add_get("/voice/recordings", recordings)
    app.router.add_post("/voice/recordings/{id}/transcribe", transcribe)
    app.router.add_get("/voice/meetings", meetings)
    app.router.add_get("/voice/meetings/{id}", meeting)
    app.router.add_get("/__files__/rec/{name}", serve_recording)
    app.router.add_post("/__test__/meetings", control_meeting)
    app.router.add_post("/__test__/meetings/{id}/finish", control_finish_meeting)
    app.router.add_post("/__test__/files/rec", control_file)
    app.router.add_post("/__test__/call-history", control_call_history)
    app.router.add_post("/__test__/group-calls", control_create_group_call)
    app.router.add_post("/__test__/group-calls/{id}", control_change_group_call)
    app.router.add_post("/__test__/group-calls/{id}/end", control_end_group_call)
