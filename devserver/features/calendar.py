"""Calendar: the user's events, invitations to other users' events, and tasks.

Routes (bearer checked):
  GET /calendar?from=&to=     the caller's events whose "startAt" lies in [from, to] (both required,
                              ISO-8601), with the events of other users whose invitation the caller
                              accepted or may attend, oldest first, then one row per occurrence of
                              the caller's tasks in the window: "id" "task:<task id>:<YYYY-MM-DD>", "type" "TASK",
                              "startAt" the occurrence's time, "recurrence" for a recurring task.
  POST /calendar              {"id"?, "title", "startAt", "type"?, "description"?, "endAt"?,
                              "allDay"?, "reminderAt"?, "displayTime"?, "recurrence"?, "contactIds"?,
                              "createdBy"?}: 201 with the event. "type" is CALL, EVENT, TASK or
                              REMINDER; absent or null is EVENT; anything else 400. The client's "id"
                              makes it idempotent: the same id again answers the stored event (200);
                              without one the server picks an id. Each known user of "contactIds"
                              gets an invitation.
  PATCH /calendar/{id}        the given keys replace the stored ones, a JSON null clears an optional
                              one; "expectedUpdatedAt" other than the stored "updatedAt" answers 409
                              {"error", "message", "currentEvent"}; 404 unknown, 403 not the owner.
  DELETE /calendar/{id}       {"ok": true}; 404 unknown, 403 not the owner.
  GET /calendar/invites       the caller's invitations still waiting for a final answer (PENDING or
                              MAYBE): [{"id", "status", "eventId", "event": {"title", "startAt",
                              "user": {"id", "profile": {"firstName", "lastName"}}}}]; an accepted
                              one lives on as the event in the caller's feed, a declined one is gone.
  PATCH /calendar/invites/{id}/accept|maybe|decline   {} -> the invitation with "status" ACCEPTED,
                              MAYBE or DECLINED; 404 for an invitation that is not the caller's.
  POST /tasks                 {"title", "due", "note"?, "recurrence"?: {"frequency": daily|weekly|
                              monthly|yearly, "interval"?}} -> 201 with the task.
  POST /tasks/{id}/status     {"status": "done", "occurrenceDate"?: "YYYY-MM-DD"}: the task (or that
                              occurrence of a recurring one) is done and leaves the feed.
  DELETE /tasks/{id}          {"ok": true}; 404 unknown or not the caller's.
Events have "createdAt" and "updatedAt" (UTC, microseconds); every change gives a new "updatedAt".

Control API:
  POST /__test__/calendar/touch {"id", "title"?}   another device changes the event: a new
                              "updatedAt" (and the title when given); answers the event.
  POST /__test__/calendar/events {"userId", "events": [{...}]} stores events as they are given
                              (ids, times and all), owned by the user; answers their ids.
  POST /__test__/calendar/bulk {"userId", "count", "from", "stepMinutes"?} that many events, one
                              every stepMinutes (60) from "from"; answers {"count"}.
  GET /__test__/calendar/bodies   {"bodies": [{"method", "path", "keys"}]}: the keys of every event body that
                              POST or PATCH received, in the order they arrived.

Seed ("demo"): a few events around today for the demo user, and a second user, Kirill Zaytsev
(kirill@zorva.local / demo-password), with an event to which the demo user is invited.
"""

import uuid
from datetime import date, datetime, timedelta, timezone

from aiohttp import web

from ..auth import requires_auth, state_of
from ..errors import JsonError, bad_request, error_body, json_error, read_json
from ..state import DEMO_PASSWORD, iso_of, utc_now_iso

KEY = "calendar"
TYPES = ("CALL", "EVENT", "TASK", "REMINDER")
FREQUENCIES = ("daily", "weekly", "monthly", "yearly")
INVITE_ANSWERS = {"accept": "ACCEPTED", "maybe": "MAYBE", "decline": "DECLINED"}
# Invitations still asking for an answer, and those whose event the invitee's feed carries.
_OPEN = ("PENDING", "MAYBE")
_ATTENDING = ("ACCEPTED", "MAYBE")
SECOND_USER_ID = "00000000-0000-4000-8000-0000000000c2"


def _data(state):
    return state.data[KEY]


def parse_time(value, key):
    """An aware datetime from ISO-8601 text ("Z" or an offset; none counts as UTC); 400 otherwise."""
    if not isinstance(value, str) or not value:
        raise bad_request(f"{key} must be an ISO-8601 date-time")
    text = value.strip()
    if text.endswith(("Z", "z")):
        text = text[:-1] + "+00:00"
    try:
        parsed = datetime.fromisoformat(text)
    except ValueError:
        raise bad_request(f"{key} must be an ISO-8601 date-time")
    if parsed.tzinfo is None:
        parsed = parsed.replace(tzinfo=timezone.utc)
    return parsed


def _new_stamp(previous=None):
    """A new "updatedAt", never equal to the previous one."""
    stamp = utc_now_iso()
    if stamp == previous:
        stamp = iso_of(parse_time(previous, "updatedAt") + timedelta(microseconds=1))
    return stamp


def invites_of(state, user_id):
    return _data(state)["invites"].setdefault(user_id, [])


def replace_invites(state, user_id, invites):
    """The badge hook's way in: the user's invitations become exactly these."""
    _data(state)["invites"][user_id] = [dict(i) for i in invites]


def _profile(state, user_id):
    user = state.users.get(user_id, {})
    return {"id": user_id, "profile": {"firstName": user.get("firstName", ""), "lastName": user.get("lastName", "")}}


def _invite(state, event, user_id):
    invite = {"id": str(uuid.uuid4()), "eventId": event["id"], "status": "PENDING",
              "event": {"id": event["id"], "title": event["title"], "startAt": event["startAt"],
                        "type": event["type"], "user": _profile(state, event["ownerId"])}}
    invites_of(state, user_id).append(invite)


def view(event):
    return {k: v for k, v in event.items() if k != "ownerId"}


# ---- validation -------------------------------------------------------------------------------

def _optional_text(body, key):
    value = body.get(key)
    if value is not None and not isinstance(value, str):
        raise bad_request(f"{key} must be a string or null")
    return value


def _optional_time(body, key):
    value = body.get(key)
    if value is None:
        return None
    return iso_of(parse_time(value, key))


def _type(body):
    value = body.get("type")
    if value is None:
        return "EVENT"
    if value not in TYPES:
        raise bad_request("type must be one of " + ", ".join(TYPES))
    return value


def _flag(body, key):
    value = body.get(key)
    if value is None:
        return False
    if not isinstance(value, bool):
        raise bad_request(f"{key} must be a boolean")
    return value


def _recurrence(body, key="recurrence"):
    value = body.get(key)
    if value is None:
        return None
    if not isinstance(value, dict):
        raise bad_request(f"{key} must be an object or null")
    if "frequency" in value and value["frequency"] not in FREQUENCIES:
        raise bad_request("frequency must be one of " + ", ".join(FREQUENCIES))
    return dict(value)


def _contact_ids(body):
    value = body.get("contactIds")
    if value is None:
        return []
    if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
        raise bad_request("contactIds must be a list of strings")
    return list(value)


def _title(body):
    value = body.get("title")
    if not isinstance(value, str) or not value.strip():
        raise bad_request("title must be a non-empty string")
    return value


# Keys a change may carry, with how each is read (a null clears it, where that means anything).
_CHANGES = {
    "title": _title,
    "description": lambda b: _optional_text(b, "description"),
    "type": _type,
    "startAt": lambda b: iso_of(parse_time(b.get("startAt"), "startAt")),
    "endAt": lambda b: _optional_time(b, "endAt"),
    "allDay": lambda b: _flag(b, "allDay"),
    "reminderAt": lambda b: _optional_time(b, "reminderAt"),
    "displayTime": lambda b: _optional_text(b, "displayTime"),
    "recurrence": _recurrence,
    "contactIds": _contact_ids,
}


def _new_event(state, owner, body, event_id=None):
    now = utc_now_iso()
    event = {"id": event_id or str(uuid.uuid4()), "ownerId": owner}
    for key, read in _CHANGES.items():
        event[key] = read(body)
    event["reminderSent"] = False
    created_by = body.get("createdBy")
    if created_by is not None and not isinstance(created_by, str):
        raise bad_request("createdBy must be a string")
    event["createdBy"] = created_by or "MANUAL"
    event["createdAt"] = now
    event["updatedAt"] = now
    return event


def _record_body(state, request, body):
    _data(state)["bodies"].append({"method": request.method, "path": request.path, "keys": list(body.keys())})


# ---- events -----------------------------------------------------------------------------------

def _window(request):
    for key in ("from", "to"):
        if key not in request.query:
            raise bad_request(f"Missing query parameter: {key}")
    start = parse_time(request.query["from"], "from")
    end = parse_time(request.query["to"], "to")
    if end < start:
        raise bad_request("to must not lie before from")
    return start, end


def _add_months(day, months):
    month = day.month - 1 + months
    year = day.year + month // 12
    month = month % 12 + 1
    for last in (31, 30, 29, 28):
        try:
            return day.replace(year=year, month=month, day=min(day.day, last))
        except ValueError:
            continue
    return day


def _occurrences(task, start, end):
    """The task's times in [start, end]: its due time, or every repetition of it."""
    due = parse_time(task["due"], "due")
    rule = task.get("recurrence")
    if not rule:
        return [due] if start <= due <= end and task["status"] != "done" else []
    step = max(1, int(rule.get("interval") or 1))
    frequency = rule.get("frequency", "daily")
    out = []
    n = 0
    current = due
    while current <= end and n < 5000:
        if current >= start and current.date().isoformat() not in task["doneDates"]:
            out.append(current)
        n += 1
        if frequency == "daily":
            current = due + timedelta(days=step * n)
        elif frequency == "weekly":
            current = due + timedelta(weeks=step * n)
        elif frequency == "monthly":
            current = _add_months(due, step * n)
        else:
            current = _add_months(due, 12 * step * n)
    return out


def _task_rows(state, user_id, start, end):
    rows = []
    for task in _data(state)["tasks"].values():
        if task["ownerId"] != user_id:
            continue
        for when in _occurrences(task, start, end):
            day = when.date().isoformat()
            row = {"id": f"task:{task['id']}:{day}", "title": task["title"], "description": task.get("note"),
                   "type": "TASK", "startAt": iso_of(when), "allDay": False, "contactIds": [],
                   "createdBy": "MANUAL", "createdAt": task["createdAt"], "updatedAt": task["updatedAt"]}
            if task.get("recurrence"):
                row["recurrence"] = task["recurrence"]
            rows.append(row)
    return rows


@requires_auth
async def list_events(request):
    state = state_of(request)
    start, end = _window(request)
    me = request["user_id"]
    attending = {i.get("eventId") for i in invites_of(state, me) if i.get("status") in _ATTENDING}
    events = [e for e in _data(state)["events"].values()
              if (e["ownerId"] == me or e["id"] in attending)
              and start <= parse_time(e["startAt"], "startAt") <= end]
    events.sort(key=lambda e: parse_time(e["startAt"], "startAt"))
    return web.json_response([view(e) for e in events] + _task_rows(state, me, start, end))


@requires_auth
async def create_event(request):
    state = state_of(request)
    body = await read_json(request, required=("title", "startAt"))
    _record_body(state, request, body)
    me = request["user_id"]
    event_id = body.get("id")
    if event_id is not None and (not isinstance(event_id, str) or not event_id):
        raise bad_request("id must be a non-empty string")
    events = _data(state)["events"]
    if event_id in events:
        existing = events[event_id]
        if existing["ownerId"] != me:
            raise json_error(409, "conflict", "This id belongs to another event")
        return web.json_response(view(existing))
    event = _new_event(state, me, body, event_id)
    events[event["id"]] = event
    for user_id in dict.fromkeys(event["contactIds"]):
        if user_id in state.users and user_id != me:
            _invite(state, event, user_id)
    return web.json_response(view(event), status=201)


def _owned_event(request):
    state = state_of(request)
    event = _data(state)["events"].get(request.match_info["id"])
    if event is None:
        raise json_error(404, "not_found", "Event not found")
    if event["ownerId"] != request["user_id"]:
        raise json_error(403, "forbidden", "Only the owner may change this event")
    return state, event


@requires_auth
async def change_event(request):
    state, event = _owned_event(request)
    body = await read_json(request)
    _record_body(state, request, body)
    expected = body.get("expectedUpdatedAt")
    if expected is not None:
        if parse_time(expected, "expectedUpdatedAt") != parse_time(event["updatedAt"], "updatedAt"):
            raise JsonError(409, dict(error_body(409, "conflict", "The event was changed elsewhere"),
                                      currentEvent=view(event)))
    changed = {key: read(body) for key, read in _CHANGES.items() if key in body}
    event.update(changed)
    event["updatedAt"] = _new_stamp(event["updatedAt"])
    return web.json_response(view(event))


@requires_auth
async def delete_event(request):
    state, event = _owned_event(request)
    del _data(state)["events"][event["id"]]
    for invites in _data(state)["invites"].values():
        invites[:] = [i for i in invites if i.get("eventId") != event["id"]]
    return web.json_response({"ok": True})


# ---- invitations ------------------------------------------------------------------------------

@requires_auth
async def list_invites(request):
    invites = invites_of(state_of(request), request["user_id"])
    return web.json_response([i for i in invites if i.get("status", "PENDING") in _OPEN])


@requires_auth
async def answer_invite(request):
    state = state_of(request)
    answer = request.match_info["answer"]
    if answer not in INVITE_ANSWERS:
        raise json_error(404, "not_found", "Unknown answer")
    await read_json(request)
    for invite in invites_of(state, request["user_id"]):
        if invite.get("id") == request.match_info["id"]:
            invite["status"] = INVITE_ANSWERS[answer]
            return web.json_response(invite)
    raise json_error(404, "not_found", "Invitation not found")


# ---- tasks ------------------------------------------------------------------------------------

def _owned_task(request):
    state = state_of(request)
    task = _data(state)["tasks"].get(request.match_info["id"])
    if task is None or task["ownerId"] != request["user_id"]:
        raise json_error(404, "not_found", "Task not found")
    return state, task


@requires_auth
async def create_task(request):
    state = state_of(request)
    body = await read_json(request, required=("title", "due"))
    now = utc_now_iso()
    task = {"id": str(uuid.uuid4()), "ownerId": request["user_id"], "title": _title(body),
            "due": iso_of(parse_time(body["due"], "due")), "note": _optional_text(body, "note"),
            "recurrence": _recurrence(body), "status": "open", "doneDates": [], "createdAt": now, "updatedAt": now}
    _data(state)["tasks"][task["id"]] = task
    return web.json_response({k: v for k, v in task.items() if k != "ownerId"}, status=201)


@requires_auth
async def task_status(request):
    state, task = _owned_task(request)
    body = await read_json(request, required=("status",))
    if body["status"] != "done":
        raise bad_request('status must be "done"')
    occurrence = body.get("occurrenceDate")
    if occurrence is not None:
        try:
            day = date.fromisoformat(occurrence) if isinstance(occurrence, str) else None
        except ValueError:
            day = None
        if day is None:
            raise bad_request("occurrenceDate must be a date (YYYY-MM-DD)")
        task["doneDates"].append(day.isoformat())
    else:
        task["status"] = "done"
    task["updatedAt"] = _new_stamp(task["updatedAt"])
    return web.json_response({k: v for k, v in task.items() if k != "ownerId"})


@requires_auth
async def delete_task(request):
    state, task = _owned_task(request)
    del _data(state)["tasks"][task["id"]]
    return web.json_response({"ok": True})


# ---- control ----------------------------------------------------------------------------------

async def control_touch(request):
    state = state_of(request)
    body = await read_json(request, required=("id",))
    event = _data(state)["events"].get(body["id"])
    if event is None:
        raise json_error(404, "not_found", "Event not found")
    if body.get("title") is not None:
        event["title"] = _title(body)
    event["updatedAt"] = _new_stamp(event["updatedAt"])
    return web.json_response(view(event))


def _known_user(state, body):
    user_id = body.get("userId")
    if user_id not in state.users:
        raise json_error(404, "not_found", "Unknown user")
    return user_id


async def control_events(request):
    state = state_of(request)
    body = await read_json(request, required=("userId",))
    owner = _known_user(state, body)
    rows = body.get("events")
    if not isinstance(rows, list) or not all(isinstance(r, dict) for r in rows):
        raise bad_request("events must be a list of objects")
    ids = []
    for row in rows:
        event = dict(row, ownerId=owner)
        event.setdefault("id", str(uuid.uuid4()))
        event.setdefault("createdAt", utc_now_iso())
        event.setdefault("updatedAt", event["createdAt"])
        _data(state)["events"][event["id"]] = event
        ids.append(event["id"])
    return web.json_response({"ids": ids})


async def control_bulk(request):
    state = state_of(request)
    body = await read_json(request, required=("userId", "count", "from"))
    owner = _known_user(state, body)
    count = body["count"]
    step = body.get("stepMinutes", 60)
    if not isinstance(count, int) or not 0 <= count <= 100000 or not isinstance(step, int):
        raise bad_request("count and stepMinutes must be integers")
    start = parse_time(body["from"], "from")
    for i in range(count):
        event = _new_event(state, owner, {"title": f"Event {i:05d}", "startAt": iso_of(start + timedelta(minutes=step * i)),
                                          "description": "Bulk", "contactIds": []})
        _data(state)["events"][event["id"]] = event
    return web.json_response({"count": count})


async def control_bodies(request):
    return web.json_response({"bodies": _data(state_of(request))["bodies"]})


# ---- seed -------------------------------------------------------------------------------------

def _seed(state):
    state.data[KEY] = {"events": {}, "invites": {}, "tasks": {}, "bodies": []}
    me = state.demo.get("userId")
    if not me:
        return
    kirill = state.add_user(id=SECOND_USER_ID, email="kirill@zorva.local", username="kirill_z", firstName="Kirill",
                            lastName="Zaytsev", password=DEMO_PASSWORD)["id"]
    today = datetime.now(timezone.utc).replace(hour=0, minute=0, second=0, microsecond=0)

    def add(owner, title, day, hour, **fields):
        start = today + timedelta(days=day, hours=hour)
        body = dict({"title": title, "startAt": iso_of(start)}, **fields)
        event = _new_event(state, owner, body)
        _data(state)["events"][event["id"]] = event
        return event

    add(me, "Team planning", 0, 9, endAt=iso_of(today + timedelta(hours=10)), description="Sprint goals")
    call = add(me, "Call with Kirill", 1, 12, type="CALL", contactIds=[kirill])
    _invite(state, call, kirill)
    add(me, "Pay the rent", 3, 8, type="REMINDER", reminderAt=iso_of(today + timedelta(days=3, hours=7, minutes=45)))
    add(me, "Conference", 6, 0, allDay=True)
    add(me, "Weekly review", -2, 15, recurrence={"frequency": "weekly", "interval": 1})
    demo_day = add(kirill, "Product demo", 2, 14, description="Kirill shows the new release", contactIds=[me])
    _invite(state, demo_day, me)
    add(kirill, "Dentist", 4, 10, type="REMINDER")


def setup(app, state):
    state.on_reset(_seed)
    app.router.add_get("/calendar", list_events)
    app.router.add_post("/calendar", create_event)
    app.router.add_get("/calendar/invites", list_invites)
    app.router.add_patch("/calendar/invites/{id}/{answer}", answer_invite)
    app.router.add_patch("/calendar/{id}", change_event)
    app.router.add_delete("/calendar/{id}", delete_event)
    app.router.add_post("/tasks", create_task)
    app.router.add_post("/tasks/{id}/status", task_status)
    app.router.add_delete("/tasks/{id}", delete_task)
    app.router.add_post("/__test__/calendar/touch", control_touch)
    app.router.add_post("/__test__/calendar/events", control_events)
    app.router.add_post("/__test__/calendar/bulk", control_bulk)
    app.router.add_get("/__test__/calendar/bodies", control_bodies)
