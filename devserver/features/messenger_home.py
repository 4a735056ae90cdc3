"""What the messenger home calls besides the conversation list: the message search, the AI analyst
and informer conversations (one of each per user) and channel creation (the user's own profile and
user name live in profile.py). With the demo seed it also fills the demo user's home with one
conversation of every kind: a group with topics, a channel, a muted chat, a received missed call with 5 unread
messages, a chat without any message (the people of the four direct chats are contacts), saved
messages, the analyst and a contact request; some of its
people and the group have avatar pictures, and one picture address is broken. That home comes with
``--seed demo-home`` (the demo user and its home, filled on the first request, whose host the
picture addresses use) or from the control call below.

- GET /messenger/messages/search?q=: the caller's messages whose text contains q (any case),
  newest first: {"id", "conversationId", "content", "senderId", "senderName", "sentAt" (UTC)}. q is
  required.
- GET /messenger/conversations/{id}/topics: the topics of a group ({"id", "title", "icon"}), members
  only.
- POST /messenger/ai-analyst, POST /informer-bot: {"conversationId"} of the caller's conversation
  of type AI_ANALYST or AI_INFORMER, made on the first call.
- POST /messenger/channels {"name", "description"}: a channel the caller owns; a blank name is 400.
- GET /avatars/{name}.png: a generated picture (a person on a colour of the name), no token needed,
  as file storage serves them; a name beginning "missing" is 404.

Control API (tests):
- POST /__test__/messenger/home-demo: fills the demo user's home; answers the ids made.
"""

import functools
import re
import struct
import zlib
from datetime import datetime, timedelta, timezone

from aiohttp import web

from ..auth import STATE_KEY, requires_auth, state_of
from ..control import PREFIX
from ..errors import bad_request, json_error, read_json
from ..messenger_store import install, messenger_store
from ..state import iso_of
from .profile import INFORMER_KEY

AVATAR_NAME = re.compile(r"^[a-z0-9_-]{1,40}$")
_PENDING_HOME_KEY = "messenger_home.pending"


def _png(width, height, pixel):
    """A PNG of RGB pixels, `pixel(x, y)` -> (r, g, b)."""
    rows = b"".join(b"\x00" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


@functools.lru_cache(maxsize=64)
def avatar_png(name, size=96):
    """A person's outline over a diagonal gradient of a colour chosen by the name."""
    seed = zlib.crc32(name.encode())
    base = ((seed >> 16) & 0x7F) + 60, ((seed >> 8) & 0x7F) + 60, (seed & 0x7F) + 60
    head_x, head_y, head_r = size / 2, size * 0.40, size * 0.19
    body_y, body_r = size * 1.02, size * 0.38

    def pixel(x, y):
        shade = 0.75 + 0.5 * (x + y) / (2 * size)
        bg = tuple(min(255, int(c * shade)) for c in base)
        inside = ((x - head_x) ** 2 + (y - head_y) ** 2 <= head_r ** 2
                  or (x - head_x) ** 2 + (y - body_y) ** 2 <= body_r ** 2)
        return tuple(min(255, c + 150) for c in bg) if inside else bg

    return _png(size, size, pixel)


async def avatar(request):
    name = request.match_info["name"]
    if not AVATAR_NAME.match(name) or name.startswith("missing"):
        raise json_error(404, "not_found", "No such picture")
    return web.Response(body=avatar_png(name), content_type="image/png")


@web.middleware
async def _fill_pending_home(request, handler):
    """The demo home of ``--seed demo-home`` is made on the first request: its picture addresses
    need the host the client reaches the server on."""
    state = request.app[STATE_KEY]
    if state.data.get(_PENDING_HOME_KEY):
        state.data[_PENDING_HOME_KEY] = False
        _seed_home(state, f"{request.scheme}://{request.host}")
    return await handler(request)


def _own_bot(store, user_id, kind, name):
    for conversation in store.conversations.values():
        if conversation["type"] == kind and list(conversation["members"]) == [user_id]:
            return conversation
    return store.add_conversation(kind, {user_id: "OWNER"}, name=name)


@requires_auth
async def search_messages(request):
    query = request.query.get("q")
    if query is None or not query.strip():
        raise bad_request("q is required")
    store, user_id = messenger_store(state_of(request)), request["user_id"]
    needle = query.lower()
    found = []
    for conversation in store.conversations_of(user_id):
        for message in store.messages.get(conversation["id"], []):
            content = message.get("content") or ""
            if needle in content.lower() and not message.get("isSystem"):
                found.append(message)
    found.sort(key=lambda m: m["sentAt"], reverse=True)
    return web.json_response([
        {"id": m["id"], "conversationId": m["conversationId"], "content": m.get("content"),
         "senderId": m.get("senderId"), "senderName": m.get("senderName"), "sentAt": m["sentAt"]}
        for m in found[:50]
    ])


@requires_auth
async def list_topics(request):
    store = messenger_store(state_of(request))
    conversation = store.conversations.get(request.match_info["id"])
    if conversation is None:
        raise json_error(404, "not_found", "Conversation not found")
    if not store.is_member(conversation, request["user_id"]):
        raise json_error(403, "forbidden", "Not a member of this conversation")
    return web.json_response(conversation.get("topics", []))


@requires_auth
async def ai_analyst(request):
    store = messenger_store(state_of(request))
    conversation = _own_bot(store, request["user_id"], "AI_ANALYST", "AI Analyst")
    return web.json_response({"conversationId": conversation["id"]})


@requires_auth
async def analyst_latest(request):
    """The newest message the analyst wrote into the caller's analyst conversation: {"text",
    "createdAt"}, both null while there is none."""
    store = messenger_store(state_of(request))
    conversation = _own_bot(store, request["user_id"], "AI_ANALYST", "AI Analyst")
    replies = [m for m in store.messages.get(conversation["id"], []) if m["senderId"] != request["user_id"]]
    last = replies[-1] if replies else None
    return web.json_response({"text": last["content"] if last else None, "createdAt": last["sentAt"] if last else None})


@requires_auth
async def informer_bot(request):
    store = messenger_store(state_of(request))
    conversation = _own_bot(store, request["user_id"], "AI_INFORMER", "Informer")
    return web.json_response({"conversationId": conversation["id"]})


@requires_auth
async def create_channel(request):
    body = await read_json(request)
    name = body.get("name")
    if not isinstance(name, str) or not name.strip():
        raise bad_request("name must be a non-empty string")
    description = body.get("description", "")
    if not isinstance(description, str):
        raise bad_request("description must be a string")
    store, user_id = messenger_store(state_of(request)), request["user_id"]
    channel = store.add_conversation("CHANNEL", {user_id: "OWNER"}, name=name.strip(), description=description)
    return web.json_response(store.channel_view(channel, user_id, details=True), status=201)


def _reset(state):
    if state.seed == "demo-home":
        state.data[_PENDING_HOME_KEY] = True


async def control_home_demo(request):
    state = state_of(request)
    if "userId" not in state.demo:
        raise json_error(409, "conflict", "The server has no demo user")
    state.data[_PENDING_HOME_KEY] = False
    return web.json_response(_seed_home(state, f"{request.scheme}://{request.host}"))


def _seed_home(state, base_url):
    me = state.demo["userId"]
    state.data[INFORMER_KEY].add(me)
    store = messenger_store(state)
    now = datetime.now(timezone.utc)

    def peer(first, last, username, picture=None):
        extra = {"avatarUrl": f"{base_url}/avatars/{picture}.png"} if picture else {}
        return state.add_user(firstName=first, lastName=last, username=username,
                              email=f"{username}@zorva.local", **extra)["id"]

    anna, boris, vera, gleb = (peer("Anna", "Smirnova", "anna_s", "anna"), peer("Boris", "Petrov", "boris_p"),
                               peer("Vera", "Ivanova", "vera_i", "missing-vera"), peer("Gleb", "Orlov", "gleb_o"))

    def at(minutes_ago):
        return iso_of(now - timedelta(minutes=minutes_ago))

    chat = store.add_conversation("DIRECT", {me: "MEMBER", anna: "MEMBER"})
    store.add_message(chat["id"], me, "Are we still on for tomorrow?", sentAt=at(50))
    store.add_message(chat["id"], anna, "Yes! 10:00 at the office 👍", sentAt=at(3))

    missed = store.add_conversation("DIRECT", {me: "MEMBER", boris: "MEMBER"})
    for i in range(4):
        store.add_message(missed["id"], boris, f"Call me back please ({i + 1})", sentAt=at(30 - i))
    store.add_message(missed["id"], boris, "📞 Missed call", isSystem=True, sentAt=at(12))

    muted = store.add_conversation("DIRECT", {me: "MEMBER", vera: "MEMBER"})
    store.add_message(muted["id"], vera, "Sent you the report", sentAt=at(90))
    store.add_message(muted["id"], vera, "[CONTACT]" + '{"name": "Gleb Orlov", "phone": "+100200300"}', sentAt=at(80))
    store.mute(muted, me)

    store.add_conversation("DIRECT", {me: "MEMBER", gleb: "MEMBER"})  # no message yet
    # Everyone the user has a direct chat with is a contact.
    for other in (anna, boris, vera, gleb):
        store.contacts.add(frozenset((me, other)))

    team = store.add_conversation("GROUP", {me: "OWNER", anna: "ADMIN", boris: "MEMBER", vera: "MEMBER"},
                                  name="Design team", topicsEnabled=True, avatarUrl=f"{base_url}/avatars/design-team.png",
                                  topics=[{"id": "t-general", "title": "General", "icon": "💬"},
                                          {"id": "t-mockups", "title": "Mock-ups", "icon": "🎨"},
                                          {"id": "t-release", "title": "Release 2.5", "icon": "🚀"}])
    store.add_message(team["id"], me, '{"action": "group_created", "actor": "Demo User"}', isSystem=True,
                      sentAt=at(600))
    store.add_message(team["id"], anna, "New mock-ups are in the shared folder", sentAt=at(20))

    channel = store.add_conversation("CHANNEL", {me: "SUBSCRIBER", gleb: "OWNER"}, name="Zorva News",
                                     description="Product updates")
    store.add_message(channel["id"], gleb, "Version 2.4 is out: faster sign-in and a new chat list", sentAt=at(240))

    saved = store.add_conversation("SAVED", {me: "OWNER"})
    store.add_message(saved["id"], me, "Passport scan", sentAt=at(3000))
    analyst = store.add_conversation("AI_ANALYST", {me: "OWNER"}, name="AI Analyst")
    store.add_message(analyst["id"], "ai-analyst", "Your weekly summary is ready", sentAt=at(5))

    rid = "req-" + anna[:8]
    store.contact_requests[rid] = {"id": rid, "senderId": peer("Dmitry", "Kuznetsov", "dmitry_k", "dmitry"),
                                   "receiverId": me, "status": "PENDING", "createdAt": at(7), "updatedAt": at(7)}
    return {"chat": chat["id"], "missedCall": missed["id"], "muted": muted["id"], "group": team["id"],
            "channel": channel["id"], "saved": saved["id"], "analyst": analyst["id"], "request": rid}


def setup(app, state):
    install(state)
    state.on_reset(_reset)
    r = app.router
    r.add_get("/messenger/messages/search", search_messages)
    r.add_get("/messenger/conversations/{id}/topics", list_topics)
    r.add_post("/messenger/ai-analyst", ai_analyst)
    r.add_get("/ai-analyst/latest", analyst_latest)
    r.add_post("/informer-bot", informer_bot)
    r.add_post("/messenger/channels", create_channel)
    r.add_post(PREFIX + "/messenger/home-demo", control_home_demo)
    r.add_get("/avatars/{name}.png", avatar)
    app.middlewares.append(_fill_pending_home)
