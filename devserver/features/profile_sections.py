"""The user's own profile sections: eight fixed sections, each with tags, a description and a
visibility, addressed by type.

- GET /profile-sections: the caller's stored sections, in the order they were first stored, as
  {"id", "userId", "type", "content": {"items", "freeText"}, "visibility", "updatedAt"}.
- PUT /profile-sections {"type", "content": {"items"?, "freeText"?}, "visibility"?}: stores the
  section of that type whole (a new one gets an id; an existing one keeps it) and answers it.
  "updatedAt" is the server's time of the write. 400 for a type outside VALUES, WORLDVIEW, SKILLS,
  INTERESTS, DESIRES, BACKGROUND, LIKES, DISLIKES, a visibility outside PUBLIC, CONTACTS, PRIVATE, a
  "content" that is not an object, "items" that is not a list of strings, or a "freeText" that is
  neither a string nor null.
- DELETE /profile-sections/{type}: removes the caller's section of that type ({"ok": true}, also when
  none was stored); 400 for an unknown type.

Control API (tests):
- PUT /__test__/profile-sections {"userId", "sections": [...]}: the user's stored list replaced by
  these objects exactly as given (a malformed one included), so a client's decoding can be tried.
- GET /__test__/profile-sections?userId=: the user's stored list.
"""

import uuid
from datetime import datetime, timezone

from aiohttp import web

from ..auth import requires_auth, state_of
from ..control import PREFIX
from ..errors import bad_request, json_error, read_json

KEY = "profile_sections"
TYPES = ("VALUES", "WORLDVIEW", "SKILLS", "INTERESTS", "DESIRES", "BACKGROUND", "LIKES", "DISLIKES")
VISIBILITIES = ("PUBLIC", "CONTACTS", "PRIVATE")


def _lists(state):
    return state.data.setdefault(KEY, {})  # user id -> list of section objects


def _now():
    return datetime.now(timezone.utc).isoformat(timespec="milliseconds").replace("+00:00", "Z")


def _reset(state):
    state.data[KEY] = {}
    user_id = state.demo.get("userId")
    if state.seed not in ("demo", "demo-home") or not user_id:
        return
    # The demo account has told something about itself already.
    _lists(state)[user_id] = [
        {"id": str(uuid.uuid4()), "userId": user_id, "type": "SKILLS",
         "content": {"items": ["C++", "Qt", "Product design", "Public speaking", "Chess"],
                     "freeText": "Fifteen years of desktop software."},
         "visibility": "PUBLIC", "updatedAt": "2026-03-01T09:30:00.000Z"},
        {"id": str(uuid.uuid4()), "userId": user_id, "type": "INTERESTS",
         "content": {"items": ["Mountains", "Jazz"], "freeText": None},
         "visibility": "CONTACTS", "updatedAt": "2026-03-02T18:05:00.000Z"},
    ]


def _content(body):
    content = body.get("content")
    if not isinstance(content, dict):
        raise bad_request("content must be an object")
    items = content.get("items")
    if items is None:
        items = []
    if not isinstance(items, list) or any(not isinstance(item, str) for item in items):
        raise bad_request("content.items must be a list of strings")
    free_text = content.get("freeText")
    if free_text is not None and not isinstance(free_text, str):
        raise bad_request("content.freeText must be a string or null")
    return {"items": items, "freeText": free_text}


def _type(value):
    if value not in TYPES:
        raise bad_request("type must be one of " + ", ".join(TYPES))
    return value


@requires_auth
async def list_sections(request):
    return web.json_response(_lists(state_of(request)).get(request["user_id"], []))


@requires_auth
async def upsert_section(request):
    state = state_of(request)
    user_id = request["user_id"]
    body = await read_json(request, required=("type", "content"))
    section_type = _type(body.get("type"))
    content = _content(body)
    sections = _lists(state).setdefault(user_id, [])
    known = next((s for s in sections if s.get("type") == section_type), None)
    # Without a visibility (the assistant's tool) a section keeps its own, a new one is private.
    visibility = body.get("visibility", known.get("visibility") if known else "PRIVATE")
    if visibility not in VISIBILITIES:
        raise bad_request("visibility must be one of " + ", ".join(VISIBILITIES))
    sections = _lists(state).setdefault(user_id, [])
    stored = next((s for s in sections if s.get("type") == section_type), None)
    if stored is None:
        stored = {"id": str(uuid.uuid4()), "userId": user_id, "type": section_type}
        sections.append(stored)
    stored.update({"content": content, "visibility": visibility, "updatedAt": _now()})
    return web.json_response(stored)


@requires_auth
async def delete_section(request):
    state = state_of(request)
    section_type = _type(request.match_info["type"])
    sections = _lists(state).get(request["user_id"], [])
    sections[:] = [s for s in sections if s.get("type") != section_type]
    return web.json_response({"ok": True})


# ---- control API ----------------------------------------------------------------------------

def _user(state, user_id):
    if not isinstance(user_id, str) or user_id not in state.users:
        raise json_error(404, "not_found", "No such user")
    return user_id


async def seed_sections(request):
    state = state_of(request)
    body = await read_json(request, required=("userId", "sections"))
    user_id = _user(state, body.get("userId"))
    sections = body.get("sections")
    if not isinstance(sections, list):
        raise bad_request("sections must be a list")
    _lists(state)[user_id] = list(sections)
    return web.json_response({"ok": True})


async def stored_sections(request):
    state = state_of(request)
    user_id = _user(state, request.query.get("userId"))
    return web.json_response(_lists(state).get(user_id, []))


def setup(app, state):
    state.on_reset(_reset)
    app.router.add_get("/profile-sections", list_sections)
    app.router.add_put("/profile-sections", upsert_section)
    app.router.add_delete("/profile-sections/{type}", delete_section)
    app.router.add_put(PREFIX + "/profile-sections", seed_sections)
    app.router.add_get(PREFIX + "/profile-sections", stored_sections)
