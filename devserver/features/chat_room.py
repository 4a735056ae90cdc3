"""What the chat room needs beyond the messenger core.

- GET /messenger/contacts/check/{userId}: whether the signed-in user and another one are contacts
  and whether either blocked the other: {"isContact", "iBlockedThem", "isBlocked"}. Contacts are
  the messenger store's contact pairs, blocks those of contacts.py; the control API below
  overrides any of the three. A pending request between the two adds "pendingRequest" ("sent" when
  the caller sent it, else "received") and its "requestId".
  An unknown user answers 404.
- POST /__test__/chat-room/contact-flags {userId, otherUserId, isContact?, iBlockedThem?,
  isBlocked?}: sets what the check answers for that pair (as seen by userId).
- POST /__test__/chat-room/seed {userId, otherUserId?, pages?, pageSize?}: conversations of every
  type between the two users (another user is made when none is given), each with `pages` pages
  (3 by default) of `pageSize` (50) messages that carry every body convention: texts with links,
  replies, contact cards, polls, pictures, videos, documents, voice notes, video notes, system
  events, missed calls, mesh transport, edits and reactions; the bots' plain texts in the analyst
  and informer conversations are bot answers (colour tags, badges, action and listen markers,
  recording links). Answers the conversation ids by type and the other user's id.
"""

import datetime

from aiohttp import web

from ..auth import requires_auth, state_of
from ..control import PREFIX
from ..errors import bad_request, json_error, read_json
from ..messenger_store import messenger_store
from ..state import iso_of
from .contacts import blocked
from .demo_media import demo_file_base

KEY = "chat_room"


def _flags(state):
    return state.data.setdefault(KEY, {"flags": {}})["flags"]


@requires_auth
async def contact_check(request):
    state = state_of(request)
    user_id = request["user_id"]
    other = request.match_info["userId"]
    if other not in state.users:
        raise json_error(404, "not_found", "Unknown user")
    store = messenger_store(state)
    answer = {"isContact": frozenset((user_id, other)) in store.contacts,
              "iBlockedThem": blocked(state, user_id, other), "isBlocked": blocked(state, other, user_id)}
    for request_id, record in store.contact_requests.items():
        if record.get("status", "PENDING") != "PENDING":
            continue
        if (record.get("senderId"), record.get("receiverId")) in ((user_id, other), (other, user_id)):
            answer["pendingRequest"] = "sent" if record.get("senderId") == user_id else "received"
            answer["requestId"] = record.get("id", request_id)
            break
    answer.update(_flags(state).get((user_id, other), {}))
    return web.json_response(answer)


async def control_flags(request):
    state = state_of(request)
    body = await read_json(request, required=("userId", "otherUserId"))
    flags = {k: bool(body[k]) for k in ("isContact", "iBlockedThem", "isBlocked") if k in body}
    _flags(state)[(body["userId"], body["otherUserId"])] = flags
    return web.json_response({"ok": True})


def _convention_bodies(me, other, other_name, files):
    """(sender, fields) in conversation order, one of each convention; `files` is the address the
    demo files are served at."""
    return [
        (other, {"content": "Hi! Did you see the plan at https://zorva.test/plan?"}),
        (me, {"content": "Yes — looks good. Let's talk tomorrow 👍"}),
        (other, {"content": "↩ You: «Yes — looks good. Let's talk tomorrow 👍»\nPerfect, 10:00 then."}),
        (me, {"content": "[CONTACT]" + '{"name":"' + other_name + '","userId":"' + other + '","avatar":""}'}),
        (other, {"content": "[POLL]Where do we meet?"}),
        (other, {"content": "", "fileUrl": files + "photo.jpg", "fileName": "photo.jpg", "fileType": "image"}),
        (other, {"content": "", "fileUrl": files + "photo.webp", "fileName": "photo.webp", "fileType": "image"}),
        (me, {"content": "", "fileUrl": files + "photo.heic", "fileName": "photo.heic", "fileType": "image"}),
        (me, {"content": "The clip", "fileUrl": files + "video_note.mp4?sig=1", "fileName": "clip.MOV?sig=1",
              "fileType": "document"}),
        (other, {"content": "report.pdf", "fileUrl": files + "report.pdf", "fileName": "report.pdf",
                 "fileType": "document", "fileSize": 636}),
        (me, {"content": "🎤 Voice message", "fileUrl": files + "voice.m4a", "fileName": "voice.m4a",
              "fileType": "audio"}),
        (other, {"content": "Video message", "fileUrl": files + "video_note.mp4", "fileName": "video_note.mp4",
                 "fileType": "video_note"}),
        (other, {"content": '{"action":"member_added","target":"Bo"}', "isSystem": True}),
        (other, {"content": "Missed call", "isSystem": True}),
        (me, {"content": "Пропущенный звонок", "isSystem": True}),
        (other, {"content": "Sent over the mesh", "transport": "mesh"}),
        (me, {"content": "Fixed the typo", "isEdited": True,
              "reactions": [{"emoji": "👍", "userId": other}, {"emoji": "❤️", "userId": me},
                            {"emoji": "👍", "userId": me}]}),
    ]


# What the analyst and informer bots write: Markdown with colour tags, badges, action and listen
# markers and a recording link ("{files}" is the address of the demo files).
_BOT_ANSWERS = [
    "[C:green]OK[/C] **bold** [B:red]HOT[/B]\n[ACTION: Продолжить ]\n[LISTEN:x]",
    "## Итоги недели\n\n- Звонков: **12**\n- Конверсия: [HOT]18 %[/HOT] [B:green]+3[/B]\n\n"
    "Подробнее: example.com/report\n[ACTION:📋 Сводка][ACTION:💰 Баланс]",
    "Запись звонка готова.\n[▶ Слушать / Скачать]({files}call.mp3)\n[ACTION:🎧 Слушать ещё]",
    "[COLD]Холодный лид[/COLD] и [COLD_BADGE]новый[/COLD_BADGE]: `[HOT]не тег[/HOT]`",
]


async def control_seed(request):
    state = state_of(request)
    body = await read_json(request, required=("userId",))
    me = body["userId"]
    if me not in state.users:
        raise bad_request("unknown userId")
    other = body.get("otherUserId")
    if other is None:
        other = state.add_user(email="anna@zorva.local", username="anna", firstName="Anna", lastName="Petrova")["id"]
    elif other not in state.users:
        raise bad_request("unknown otherUserId")
    pages = int(body.get("pages", 3))
    page_size = int(body.get("pageSize", 50))
    user = state.users[other]
    other_name = " ".join(p for p in (user.get("firstName"), user.get("lastName")) if p) or user.get("username", "")
    store = messenger_store(state)
    store.contacts.add(frozenset((me, other)))
    created = {"otherUserId": other}
    files = demo_file_base(request)
    count = pages * page_size
    start = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(minutes=count * 7)
    for kind in ("DIRECT", "GROUP", "AI_ANALYST", "AI_INFORMER", "CHANNEL"):
        members = {me: "OWNER" if kind in ("GROUP", "CHANNEL") else "MEMBER", other: "MEMBER"}
        extra = {"name": {"GROUP": "Project team", "CHANNEL": "Announcements", "AI_ANALYST": "AI Analyst",
                          "AI_INFORMER": "Informer"}.get(kind)} if kind != "DIRECT" else {}
        conversation = store.add_conversation(kind, members, **{k: v for k, v in extra.items() if v})
        created[kind] = conversation["id"]
        bodies = _convention_bodies(me, other, other_name, files)
        for i in range(count):
            sender, fields = bodies[i % len(bodies)] if i >= count - len(bodies) or i % 5 == 0 else (
                (me if i % 3 == 0 else other), {"content": f"Message {i + 1}"})
            fields = dict(fields)
            if kind in ("AI_ANALYST", "AI_INFORMER") and sender == other and fields["content"].startswith("Message "):
                fields["content"] = _BOT_ANSWERS[i % len(_BOT_ANSWERS)].replace("{files}", files)
            if kind == "AI_ANALYST" and sender == other:
                fields["isSystem"] = True
                fields.setdefault("metadata", {"steps": [{"kind": "search", "count": 3}, {"kind": "file", "count": 1}],
                                               "durationMs": 12400})
            fields["sentAt"] = iso_of(start + datetime.timedelta(minutes=7 * i))
            store.add_message(conversation["id"], sender, fields.pop("content"), **fields)
    return web.json_response(created)


def setup(app, state):
    r = app.router
    r.add_get("/messenger/contacts/check/{userId}", contact_check)
    r.add_post(PREFIX + "/chat-room/contact-flags", control_flags)
    r.add_post(PREFIX + "/chat-room/seed", control_seed)
    state.on_reset(lambda s: s.data.pop(KEY, None))
