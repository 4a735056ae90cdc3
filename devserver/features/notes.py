"""Notes: the user's notes under "/notes", kept per user, with the server's change time to the
microsecond.

- GET /notes?limit=&offset= : the user's notes, newest "updatedAt" first (then by id), a page of
  at most "limit" (default 200, 1..1000) from "offset" (default 0); 400 for a bad number.
- POST /notes {"id"?, "title", "content", "source"?}: stores a new note (the server picks the id
  when none is given) ("source" "MANUAL" or
  "ASSISTANT", default "MANUAL") and answers it with 201. A repeated id of the same user answers 200
  with the note as stored (a create sent again after a lost answer makes no second note); an id
  another user holds: 409.
- PATCH /notes/{id} {"title"?, "content"?, "expectedUpdatedAt"?}: changes the note. When
  "expectedUpdatedAt" is given and is not the stored "updatedAt" to the microsecond, nothing changes
  and the answer is 409 {"message", "currentNote"}. Unknown note: 404.
- DELETE /notes/{id}: {"ok": true}; unknown note: 404.
A note is {"id", "title", "content", "source", "createdAt", "updatedAt"}; titles and contents are
texts of at most 100,000 characters (400 otherwise).

Control API (tests):
- GET /__test__/notes?userId= : the user's notes, as stored.
- PATCH /__test__/notes/{id} {"title"?, "content"?}: an edit made elsewhere (moves "updatedAt").
- DELETE /__test__/notes/{id}: a delete made elsewhere.
- POST /__test__/notes/seed {"userId", "count", "prefix"?}: that many notes of the user; answers
  their ids.
- POST /__test__/notes/hold {"method", "path"}: requests of that method and path (e.g. "PATCH",
  "/notes/<id>"; "POST", "/notes") are carried out when they arrive, but their answers wait until
  released. POST /__test__/notes/release {"method", "path"} delivers them; answers {"held": n},
  how many requests were waiting.
"""

import asyncio
import uuid
from datetime import datetime, timedelta, timezone

from aiohttp import web

from ..auth import requires_auth, state_of
from ..control import PREFIX
from ..errors import bad_request, json_error, read_json
from ..state import iso_of

KEY = "notes"
SOURCES = ("MANUAL", "ASSISTANT")
MAX_TEXT = 100_000


def _data(state):
    return state.data.setdefault(KEY, {"notes": {}, "last": None, "holds": {}})


def _notes(state, user_id):
    return _data(state)["notes"].setdefault(user_id, {})


def _owner_of(state, note_id):
    for user_id, notes in _data(state)["notes"].items():
        if note_id in notes:
            return user_id
    return None


def _now(state):
    """Strictly increasing UTC times, so that two changes never share a version."""
    data = _data(state)
    now = datetime.now(timezone.utc)
    if data["last"] is not None and now <= data["last"]:
        now = data["last"] + timedelta(microseconds=1)
    data["last"] = now
    return now


def _parse_time(text):
    if not isinstance(text, str):
        return None
    value = text.strip()
    if value.endswith("Z") or value.endswith("z"):
        value = value[:-1] + "+00:00"
    try:
        parsed = datetime.fromisoformat(value)
    except ValueError:
        return None
    if parsed.tzinfo is None:
        parsed = parsed.replace(tzinfo=timezone.utc)
    return parsed


def _view(record):
    return {"id": record["id"], "title": record["title"], "content": record["content"], "source": record["source"],
            "createdAt": iso_of(record["createdAt"]), "updatedAt": iso_of(record["updatedAt"])}


def _text(body, key, required=False):
    if key not in body or body[key] is None:
        if required:
            raise bad_request(f"Missing field: {key}")
        return None
    value = body[key]
    if not isinstance(value, str):
        raise bad_request(f"{key} must be a string")
    if len(value) > MAX_TEXT:
        raise bad_request(f"{key} is too long")
    return value


async def _answer(request, response):
    """Delivers the answer, after a release when its method and path are held."""
    holds = _data(state_of(request))["holds"]
    hold = holds.get((request.method, request.path))
    if hold is not None:
        hold["waiting"] += 1
        await hold["event"].wait()
    return response


def _int_param(request, key, default, low, high):
    raw = request.query.get(key)
    if raw is None:
        return default
    try:
        value = int(raw)
    except ValueError:
        raise bad_request(f"{key} must be a whole number")
    if not low <= value <= high:
        raise bad_request(f"{key} out of range")
    return value


@requires_auth
async def list_notes(request):
    state = state_of(request)
    limit = _int_param(request, "limit", 200, 1, 1000)
    offset = _int_param(request, "offset", 0, 0, 10**9)
    notes = sorted(_notes(state, request["user_id"]).values(), key=lambda r: (-r["updatedAt"].timestamp(), r["id"]))
    page = [_view(r) for r in notes[offset:offset + limit]]
    return await _answer(request, web.json_response(page))


@requires_auth
async def create_note(request):
    state = state_of(request)
    body = await read_json(request)
    # Without an id of the client's (the assistant's notes) the server picks one.
    note_id = body["id"] if body.get("id") not in (None, "") else str(uuid.uuid4())
    if not isinstance(note_id, str) or len(note_id) > 200:
        raise bad_request("id must be a string")
    title = _text(body, "title", required=False) or ""
    content = _text(body, "content", required=False) or ""
    source = body.get("source") or "MANUAL"
    if source not in SOURCES:
        raise bad_request("unknown source")
    notes = _notes(state, request["user_id"])
    if note_id in notes:
        return await _answer(request, web.json_response(_view(notes[note_id]), status=200))
    if _owner_of(state, note_id) is not None:
        raise json_error(409, "conflict", "Note id is taken")
    now = _now(state)
    notes[note_id] = {"id": note_id, "title": title, "content": content, "source": source, "createdAt": now,
                      "updatedAt": now}
    return await _answer(request, web.json_response(_view(notes[note_id]), status=201))


@requires_auth
async def update_note(request):
    state = state_of(request)
    body = await read_json(request)
    record = _notes(state, request["user_id"]).get(request.match_info["id"])
    if record is None:
        raise json_error(404, "not_found", "Note not found")
    title = _text(body, "title")
    content = _text(body, "content")
    if "expectedUpdatedAt" in body and body["expectedUpdatedAt"] is not None:
        expected = _parse_time(body["expectedUpdatedAt"])
        if expected is None:
            raise bad_request("expectedUpdatedAt must be an ISO-8601 time")
        if expected != record["updatedAt"]:
            conflict = {"error": "conflict", "message": "Note was changed", "currentNote": _view(record)}
            return await _answer(request, web.json_response(conflict, status=409))
    if title is not None:
        record["title"] = title
    if content is not None:
        record["content"] = content
    record["updatedAt"] = _now(state)
    return await _answer(request, web.json_response(_view(record)))


@requires_auth
async def delete_note(request):
    state = state_of(request)
    notes = _notes(state, request["user_id"])
    if notes.pop(request.match_info["id"], None) is None:
        raise json_error(404, "not_found", "Note not found")
    return await _answer(request, web.json_response({"ok": True}))


def _control_record(state, note_id):
    owner = _owner_of(state, note_id)
    if owner is None:
        raise json_error(404, "not_found", "Note not found")
    return _notes(state, owner), owner


async def control_list(request):
    state = state_of(request)
    user_id = request.query.get("userId", "")
    return web.json_response([_view(r) for r in _notes(state, user_id).values()])


async def control_edit(request):
    state = state_of(request)
    body = await read_json(request)
    notes, _ = _control_record(state, request.match_info["id"])
    record = notes[request.match_info["id"]]
    for key in ("title", "content"):
        value = _text(body, key)
        if value is not None:
            record[key] = value
    record["updatedAt"] = _now(state)
    return web.json_response(_view(record))


async def control_delete(request):
    state = state_of(request)
    notes, _ = _control_record(state, request.match_info["id"])
    notes.pop(request.match_info["id"])
    return web.json_response({"ok": True})


async def control_seed(request):
    state = state_of(request)
    body = await read_json(request, required=("userId",))
    if body["userId"] not in state.users:
        raise json_error(404, "not_found", "unknown userId")
    count = body.get("count", 0)
    if not isinstance(count, int) or isinstance(count, bool) or not 0 <= count <= 20000:
        raise bad_request("count must be a number up to 20000")
    prefix = body.get("prefix") or "Note"
    notes = _notes(state, body["userId"])
    ids = []
    for i in range(count):
        now = _now(state)
        note_id = str(uuid.uuid4())
        notes[note_id] = {"id": note_id, "title": f"{prefix} {i:05d}", "content": f"Text of {prefix.lower()} {i}",
                          "source": "MANUAL", "createdAt": now, "updatedAt": now}
        ids.append(note_id)
    return web.json_response({"ids": ids})


def _hold_key(body):
    method = body.get("method")
    path = body.get("path")
    if not isinstance(method, str) or not isinstance(path, str):
        raise bad_request("method and path must be strings")
    return (method.upper(), path)


async def control_hold(request):
    holds = _data(state_of(request))["holds"]
    key = _hold_key(await read_json(request))
    holds.setdefault(key, {"event": asyncio.Event(), "waiting": 0})
    return web.json_response({"ok": True})


async def control_release(request):
    holds = _data(state_of(request))["holds"]
    hold = holds.pop(_hold_key(await read_json(request)), None)
    if hold is None:
        return web.json_response({"held": 0})
    hold["event"].set()
    return web.json_response({"held": hold["waiting"]})


def _reset(state):
    data = state.data.pop(KEY, None)
    if data:
        for hold in data["holds"].values():
            hold["event"].set()


def setup(app, state):
    r = app.router
    r.add_get("/notes", list_notes)
    r.add_post("/notes", create_note)
    r.add_patch("/notes/{id}", update_note)
    r.add_delete("/notes/{id}", delete_note)
    state.on_reset(_reset)
    r.add_get(PREFIX + "/notes", control_list)
    r.add_patch(PREFIX + "/notes/{id}", control_edit)
    r.add_delete(PREFIX + "/notes/{id}", control_delete)
    r.add_post(PREFIX + "/notes/seed", control_seed)
    r.add_post(PREFIX + "/notes/hold", control_hold)
    r.add_post(PREFIX + "/notes/release", control_release)
