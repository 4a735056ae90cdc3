"""The messenger's REST endpoints under "/messenger/": conversations and message pages, saved
messages, the catch-up call, read state, user search, contact requests, groups with members and
roles, channels with subscriptions, and file uploads (single and in parts).

Every endpoint needs a bearer token. A conversation's data is only for its members (403
otherwise); only an owner or admin changes a group's settings, members and roles; bodies are
validated (400 with the JSON error shape).

Control API (tests):
- POST /__test__/messenger/seed {"conversations": [{"id"?, "type"?, "members": {userId: role}
  or "participantIds": [...], "name"?, ...}], "messages": [{"conversationId", "senderId",
  "content", ...}], "contacts": [[a, b]]}: answers the created conversation and message ids.
- POST /__test__/messenger/uploads {"failChunks"?: n, "failPart"?: p, "chunkStatus"?: 500,
  "totalParts"?: n}: the next n chunk requests (of part p only, when given) fail with that
  status; the next init answers that "totalParts". Answers the abandoned upload ids.
"""

import math
import mimetypes
import re
import unicodedata
import uuid
from urllib.parse import quote

from aiohttp import web

from ..auth import requires_auth, state_of
from ..control import PREFIX
from ..errors import bad_request, json_error, query_int, read_json
from ..messenger_store import CONVERSATION_TYPES, MANAGER_ROLES, install, messenger_store
from ..state import utc_now_iso
from .contacts import notify_accepted, request_view
from .messenger_events import push, push_group_event

PART_SIZE = 5 * 1024 * 1024
UPLOADS_KEY = "messenger_uploads"
GROUP_ROLES = ("ADMIN", "MEMBER")
AUTO_DELETE_DAYS = (0, 7, 30, 90)
CHANNEL_NAME_MAX = 64
CHANNEL_DESCRIPTION_MAX = 300
# A single (not chunked) upload is for small files: pictures, avatars, voice notes.
SINGLE_UPLOAD_MAX = 10 * 1024 * 1024


# ---- helpers ---------------------------------------------------------------------------------

def _store(request):
    return messenger_store(state_of(request))


def _uploads(request):
    return state_of(request).data[UPLOADS_KEY]


def _is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _text(body, key, *, required=True, allow_empty=False):
    value = body.get(key)
    if value is None and not required:
        return None
    if not isinstance(value, str) or (not allow_empty and not value.strip()):
        raise bad_request(f"{key} must be a non-empty string" if not allow_empty else f"{key} must be a string")
    return value


def _conversation(request, *, member=True):
    """The conversation of the path; 404 unknown, 403 when the caller is not a member."""
    store = _store(request)
    conversation = store.conversations.get(request.match_info["id"])
    if conversation is None:
        raise json_error(404, "not_found", "Conversation not found")
    if member and not store.is_member(conversation, request["user_id"]):
        raise json_error(403, "forbidden", "Not a member of this conversation")
    return conversation


def _group(request, *, manager=False):
    conversation = _conversation(request)
    if conversation["type"] != "GROUP":
        raise bad_request("Not a group conversation")
    if manager and _store(request).role_of(conversation, request["user_id"]) not in MANAGER_ROLES:
        raise json_error(403, "forbidden", "Only an owner or admin may do this")
    return conversation


def _channel(request):
    channel = _store(request).conversations.get(request.match_info["id"])
    if channel is None or channel["type"] != "CHANNEL":
        raise json_error(404, "not_found", "Channel not found")
    return channel


def _known_users(state, ids, key):
    if not isinstance(ids, list) or not all(isinstance(i, str) and i for i in ids):
        raise bad_request(f"{key} must be a list of user ids")
    unknown = [i for i in ids if i not in state.users]
    if unknown:
        raise json_error(404, "not_found", "Unknown user")
    return ids


def _ok(body=None):
    return web.json_response(body if body is not None else {"ok": True})


# ---- conversations and messages --------------------------------------------------------------

@requires_auth
async def list_conversations(request):
    store, user_id = _store(request), request["user_id"]
    views = [store.conversation_view(c, user_id) for c in store.listed_conversations_of(user_id)]
    views.sort(key=lambda v: v["lastMessageAt"] or "", reverse=True)
    return web.json_response(views)


@requires_auth
async def create_conversation(request):
    state, store, user_id = state_of(request), _store(request), request["user_id"]
    body = await read_json(request)
    other = _text(body, "participantId")
    if other == user_id:
        raise bad_request("Cannot start a conversation with yourself")
    if other not in state.users:
        raise json_error(404, "not_found", "Unknown user")
    conversation = store.direct_between(user_id, other) or store.add_conversation(
        "DIRECT", {user_id: "MEMBER", other: "MEMBER"})
    return web.json_response(store.conversation_view(conversation, user_id))


@requires_auth
async def list_messages(request):
    store = _store(request)
    conversation = _conversation(request)
    limit = query_int(request, "limit", 50, 1, 200)
    messages = store.messages.get(conversation["id"], [])
    topic = request.query.get("topicId")
    if topic is not None:
        # Messages written before the group was split into topics (or sent without one) belong to
        # its first topic, the default one.
        topics = conversation.get("topics") or []
        default = topics[0].get("id") if topics else None
        messages = [m for m in messages if (m.get("topicId") or default) == topic]
    cursor = request.query.get("cursor")
    if cursor is not None:
        index = next((i for i, m in enumerate(messages) if m["id"] == cursor), None)
        if index is None:
            raise bad_request("Unknown cursor")
        messages = messages[:index]
    page = list(reversed(messages[-limit:]))
    more = len(messages) > limit
    return web.json_response({"messages": [store.message_view(m, request["user_id"]) for m in page],
                              "nextCursor": page[-1]["id"] if more and page else None})


@requires_auth
async def saved_conversation(request):
    store, user_id = _store(request), request["user_id"]
    await read_json(request)
    conversation = store.saved_of(user_id) or store.add_conversation("SAVED", {user_id: "OWNER"})
    return web.json_response({"conversationId": conversation["id"]})


@requires_auth
async def sync(request):
    store, user_id = _store(request), request["user_id"]
    limit = query_int(request, "limit", 200, 1, 500)
    after = query_int(request, "cursor", 0, 0, 2 ** 62)
    mine = {c["id"] for c in store.conversations_of(user_id)}
    newer = sorted((m for cid in mine for m in store.messages.get(cid, []) if m["_seq"] > after),
                   key=lambda m: m["_seq"])
    page = newer[:limit]
    cursor = str(page[-1]["_seq"]) if page else (str(after) if after else None)
    return web.json_response({"messages": [store.message_view(m, user_id) for m in page], "nextCursor": cursor,
                              "hasMore": len(newer) > limit})


# ---- read state ------------------------------------------------------------------------------

@requires_auth
async def read_state(request):
    store, user_id = _store(request), request["user_id"]
    return web.json_response({"conversations": [
        {"conversationId": c["id"], "unread": store.unread_of(c, user_id),
         "myLastReadAt": store.read_marks.get((c["id"], user_id))}
        for c in store.listed_conversations_of(user_id)]})


@requires_auth
async def conversation_read_state(request):
    store = _store(request)
    conversation = _conversation(request)
    return web.json_response({"participants": [
        {"userId": u, "lastReadAt": store.read_marks.get((conversation["id"], u))} for u in conversation["members"]]})


# ---- users and contacts ----------------------------------------------------------------------

def _folded(text):
    """Text as search compares it: compatibility forms unified, case folded, and combining marks
    (accents, Arabic short vowels) left out, so "Лейла" finds "лейла" and "ليلى" finds "لَيْلَى"."""
    decomposed = unicodedata.normalize("NFKD", str(text or "")).casefold()
    return unicodedata.normalize("NFC", "".join(c for c in decomposed if not unicodedata.combining(c)))


@requires_auth
async def search_users(request):
    """Users whose full name or user name holds the query (a leading "@" dropped), or whose e-mail
    address is the query, in whatever script; case and marks do not matter."""
    state, user_id = state_of(request), request["user_id"]
    query = _folded(request.query.get("q", "").strip())
    if not query:
        return web.json_response([])
    handle = query[1:] if query.startswith("@") else query
    if not handle:
        return web.json_response([])
    found = []
    for user in state.users.values():
        if user["id"] == user_id:
            continue
        name = _folded(" ".join(str(user.get(k) or "") for k in ("firstName", "lastName")))
        if handle in _folded(user.get("username")) or query == _folded(user.get("email")) or handle in name:
            found.append({k: user.get(k) for k in ("id", "username", "firstName", "lastName", "email", "avatarUrl")})
    return web.json_response(found)


def _newest_first(records):
    return sorted(records, key=lambda r: r.get("createdAt") or "", reverse=True)


@requires_auth
async def received_requests(request):
    """The open requests to the user, newest first."""
    state, store, user_id = state_of(request), _store(request), request["user_id"]
    return web.json_response([request_view(state, r) for r in _newest_first(store.contact_requests.values())
                              if r["receiverId"] == user_id and r["status"] == "PENDING"])


@requires_auth
async def sent_requests(request):
    """Every request the user sent, whatever its status, newest first."""
    state, store, user_id = state_of(request), _store(request), request["user_id"]
    return web.json_response([request_view(state, r) for r in _newest_first(store.contact_requests.values())
                              if r["senderId"] == user_id])


@requires_auth
async def send_request(request):
    state, store, user_id = state_of(request), _store(request), request["user_id"]
    body = await read_json(request)
    receiver = _text(body, "receiverId")
    if receiver == user_id:
        raise bad_request("Cannot send a contact request to yourself")
    if receiver not in state.users:
        raise json_error(404, "not_found", "Unknown user")
    if frozenset((user_id, receiver)) in store.contacts:
        raise json_error(409, "conflict", "Already contacts")
    for r in store.contact_requests.values():
        if r["status"] == "PENDING" and {r["senderId"], r["receiverId"]} == {user_id, receiver}:
            raise json_error(409, "conflict", "Contact request already sent")
    record = {"id": str(uuid.uuid4()), "senderId": user_id, "receiverId": receiver, "status": "PENDING",
              "createdAt": utc_now_iso(), "updatedAt": None}
    store.contact_requests[record["id"]] = record
    view = request_view(state, record)
    await push(state, [receiver], "contact_request", view)
    return web.json_response(view, status=201)


def _pending_request_for_receiver(request, sender_may=False):
    store = _store(request)
    record = store.contact_requests.get(request.match_info["id"])
    if record is None:
        raise json_error(404, "not_found", "Contact request not found")
    if record["receiverId"] != request["user_id"] and not (sender_may and record["senderId"] == request["user_id"]):
        raise json_error(403, "forbidden", "Only the receiver may answer this request")
    if record["status"] != "PENDING":
        raise json_error(409, "conflict", "Contact request already answered")
    return record


@requires_auth
async def accept_request(request):
    state, store = state_of(request), _store(request)
    await read_json(request)
    record = _pending_request_for_receiver(request)
    record.update(status="ACCEPTED", updatedAt=utc_now_iso())
    a, b = record["senderId"], record["receiverId"]
    store.contacts.add(frozenset((a, b)))
    conversation = store.direct_between(a, b) or store.add_conversation("DIRECT", {a: "MEMBER", b: "MEMBER"})
    await notify_accepted(state, record, conversation["id"])
    return web.json_response(dict(request_view(state, record), conversationId=conversation["id"]))


@requires_auth
async def reject_request(request):
    await read_json(request)
    # The sender rejecting their own request takes it back.
    record = _pending_request_for_receiver(request, sender_may=True)
    record.update(status="REJECTED", updatedAt=utc_now_iso())
    return _ok()


# ---- settings, groups, members and roles -----------------------------------------------------

@requires_auth
async def mute(request):
    store = _store(request)
    conversation = _conversation(request)
    body = await read_json(request)
    duration = body.get("duration")
    if duration is not None and (not _is_int(duration) or duration <= 0):
        raise bad_request("duration must be a positive number of minutes")
    until = store.mute(conversation, request["user_id"], duration)
    return web.json_response({"isMuted": True, "mutedUntil": until})


@requires_auth
async def unmute(request):
    conversation = _conversation(request)
    await read_json(request)
    _store(request).unmute(conversation, request["user_id"])
    return _ok({"isMuted": False})


@requires_auth
async def create_group(request):
    state, store, user_id = state_of(request), _store(request), request["user_id"]
    body = await read_json(request)
    name = _text(body, "name")
    # The group screens send "participantIds", the assistant's tool "memberIds".
    key = "memberIds" if "memberIds" in body and "participantIds" not in body else "participantIds"
    others = _known_users(state, body.get(key), key)
    members = {user_id: "OWNER"}
    members.update({u: "MEMBER" for u in others if u != user_id})
    conversation = store.add_conversation("GROUP", members, name=name)
    await push_group_event(state, list(members), "group_created", conversation["id"])
    return web.json_response(store.conversation_view(conversation, user_id), status=201)


_GROUP_FIELDS = {
    "name": lambda v: isinstance(v, str) and bool(v.strip()),
    "avatarUrl": lambda v: isinstance(v, str),
    "description": lambda v: isinstance(v, str),
    "slowMode": lambda v: isinstance(v, bool),
    "topicsEnabled": lambda v: isinstance(v, bool),
    "autoDeleteDays": lambda v: _is_int(v) and v in AUTO_DELETE_DAYS,
}


@requires_auth
async def update_group(request):
    conversation = _group(request, manager=True)
    body = await read_json(request)
    for key, value in body.items():
        check = _GROUP_FIELDS.get(key)
        if check is None:
            raise bad_request(f"Unknown field: {key}")
        if not check(value):
            raise bad_request(f"Invalid value for {key}")
    conversation.update(body)
    await push_group_event(state_of(request), list(conversation["members"]), "group_updated", conversation["id"])
    return _ok()


@requires_auth
async def delete_group(request):
    """Deletes a conversation of any type: a group or channel only by its owner, any other by a
    member."""
    store = _store(request)
    conversation = _conversation(request)
    if conversation["type"] in ("GROUP", "CHANNEL") and store.role_of(conversation, request["user_id"]) != "OWNER":
        raise json_error(403, "forbidden", "Only the owner may delete the group")
    members = list(conversation["members"])
    del store.conversations[conversation["id"]]
    store.messages.pop(conversation["id"], None)
    await push_group_event(state_of(request), members, "group_deleted", conversation["id"])
    return _ok()


@requires_auth
async def leave_group(request):
    conversation = _group(request)
    await read_json(request)
    members = list(conversation["members"])
    del conversation["members"][request["user_id"]]
    await push_group_event(state_of(request), members, "group_member_removed", conversation["id"],
                           userId=request["user_id"])
    return _ok()


@requires_auth
async def list_members(request):
    store = _store(request)
    conversation = _conversation(request)
    return web.json_response([store.member_view(conversation, u) for u in conversation["members"]])


@requires_auth
async def add_members(request):
    state, store = state_of(request), _store(request)
    conversation = _group(request, manager=True)
    body = await read_json(request)
    added = []
    # The group screens send a "userIds" list, the assistant's tool a single "userId".
    if "userId" in body and "userIds" not in body:
        ids = [body["userId"]] if isinstance(body["userId"], str) else body["userId"]
        key = "userId"
    else:
        ids, key = body.get("userIds"), "userIds"
    for user_id in _known_users(state, ids, key):
        if not store.is_member(conversation, user_id):
            store.add_member(conversation, user_id, "MEMBER")
            added.append(user_id)
    if added:
        await push_group_event(state, list(conversation["members"]), "group_member_added", conversation["id"],
                               userIds=added)
    return _ok()


def _target_member(request, conversation):
    target = request.match_info["userId"]
    role = _store(request).role_of(conversation, target)
    if role is None:
        raise json_error(404, "not_found", "Not a member")
    if role == "OWNER":
        raise json_error(403, "forbidden", "The owner cannot be changed")
    return target


@requires_auth
async def remove_member(request):
    conversation = _group(request, manager=True)
    members = list(conversation["members"])
    target = _target_member(request, conversation)
    del conversation["members"][target]
    await push_group_event(state_of(request), members, "group_member_removed", conversation["id"], userId=target)
    return _ok()


@requires_auth
async def change_role(request):
    conversation = _group(request, manager=True)
    target = _target_member(request, conversation)
    body = await read_json(request)
    role = body.get("role")
    if role not in GROUP_ROLES:
        raise bad_request("role must be ADMIN or MEMBER")
    if role == "ADMIN" and _store(request).role_of(conversation, request["user_id"]) != "OWNER":
        raise json_error(403, "forbidden", "Only the owner makes an admin")
    conversation["members"][target]["role"] = role
    await push_group_event(state_of(request), list(conversation["members"]), "group_role_changed", conversation["id"],
                           userId=target, role=role)
    return _ok()


# ---- channels --------------------------------------------------------------------------------

@requires_auth
async def list_channels(request):
    store, user_id = _store(request), request["user_id"]
    limit = query_int(request, "limit", 20, 1, 100)
    offset = query_int(request, "offset", 0, 0, 10 ** 6)
    query = request.query.get("q", "").strip().lower()
    channels = [c for c in store.conversations.values() if c["type"] == "CHANNEL"
                and (not query or query in (c.get("name") or "").lower() or query in (c.get("description") or "").lower())]
    return web.json_response([store.channel_view(c, user_id) for c in channels[offset:offset + limit]])


@requires_auth
async def channel_details(request):
    return web.json_response(_store(request).channel_view(_channel(request), request["user_id"], details=True))


@requires_auth
async def update_channel(request):
    store = _store(request)
    channel = _channel(request)
    if store.role_of(channel, request["user_id"]) not in MANAGER_ROLES:
        raise json_error(403, "forbidden", "Only an owner or admin may change the channel")
    body = await read_json(request)
    name = _text(body, "name")
    description = _text(body, "description", allow_empty=True)
    if len(name) > CHANNEL_NAME_MAX:
        raise bad_request(f"name must be at most {CHANNEL_NAME_MAX} characters")
    if len(description) > CHANNEL_DESCRIPTION_MAX:
        raise bad_request(f"description must be at most {CHANNEL_DESCRIPTION_MAX} characters")
    channel["name"] = name
    channel["description"] = description
    return web.json_response(store.channel_view(channel, request["user_id"], details=True))


@requires_auth
async def delete_channel(request):
    store = _store(request)
    channel = _channel(request)
    if store.role_of(channel, request["user_id"]) != "OWNER":
        raise json_error(403, "forbidden", "Only the owner may delete the channel")
    del store.conversations[channel["id"]]
    store.messages.pop(channel["id"], None)
    return _ok()


@requires_auth
async def subscribe(request):
    store, user_id = _store(request), request["user_id"]
    channel = _channel(request)
    await read_json(request)
    if not store.is_member(channel, user_id):
        store.add_member(channel, user_id, "SUBSCRIBER")
    return web.json_response({"subscribed": True, "subscribersCount": len(channel["members"])})


@requires_auth
async def unsubscribe(request):
    store, user_id = _store(request), request["user_id"]
    channel = _channel(request)
    if store.role_of(channel, user_id) == "OWNER":
        raise json_error(403, "forbidden", "The owner cannot unsubscribe")
    channel["members"].pop(user_id, None)
    return web.json_response({"subscribed": False, "subscribersCount": len(channel["members"])})


# ---- files -----------------------------------------------------------------------------------

def _file_type(name, content_type):
    mime = content_type if content_type and content_type != "application/octet-stream" else (
        mimetypes.guess_type(name)[0] or "")
    for kind in ("image", "video", "audio"):
        if mime.startswith(kind + "/"):
            return kind
    return "document"


def _store_file(request, name, data, content_type):
    uploads = _uploads(request)
    file_id = str(uuid.uuid4())
    kind = _file_type(name, content_type)
    uploads["files"][file_id] = {"name": name, "bytes": data, "owner": request["user_id"],
                                 "contentType": content_type or "application/octet-stream"}
    # Files are answered as the storage host serves them: an absolute address on a host name of its
    # own, fetched without a token (the client moves it onto the public web host, port and path kept).
    public = f"http://localhost:{request.url.port}/files/{file_id}/{quote(name, safe='')}"
    answer = {"fileUrl": public, "fileName": name, "fileSize": len(data),
              "fileType": kind, "s3Key": f"uploads/{file_id}/{name}", "fileRecordId": file_id}
    if kind == "image":
        for size in ("Small", "Medium", "Large"):
            answer[f"thumbnail{size}Url"] = public
    return answer


_DISPOSITION_PARAM = re.compile(r'(\w+)="([^"]*)"')


async def _multipart(request):
    """Text fields and files of a multipart body: ({name: text}, {name: (filename, type, bytes)}).
    The journal has read the body already, so it is split here from the bytes."""
    boundary = request.content_type.startswith("multipart/") and dict(
        re.findall(r'(\w+)="?([^";]+)"?', request.headers.get("Content-Type", ""))).get("boundary")
    if not boundary:
        raise bad_request("Body must be multipart/form-data")
    raw = await request.read()
    delimiter = b"--" + boundary.encode("latin-1")
    fields, files = {}, {}
    for chunk in raw.split(delimiter)[1:]:
        if chunk.startswith(b"--"):
            break
        head, separator, body = chunk.partition(b"\r\n\r\n")
        if not separator or not body.endswith(b"\r\n"):
            raise bad_request("Malformed multipart body")
        body = body[:-2]
        headers = {}
        for line in head.decode("utf-8", errors="replace").strip().split("\r\n"):
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        params = dict(_DISPOSITION_PARAM.findall(headers.get("content-disposition", "")))
        if "filename" in params:
            files[params.get("name")] = (params["filename"], headers.get("content-type", ""), body)
        else:
            fields[params.get("name")] = body.decode("utf-8", errors="replace")
    return fields, files


@requires_auth
async def upload_single(request):
    _, files = await _multipart(request)
    if "file" not in files:
        raise bad_request("Missing file field: file")
    name, content_type, data = files["file"]
    if not name:
        raise bad_request("Missing file name")
    if len(data) > SINGLE_UPLOAD_MAX:
        raise json_error(413, "payload_too_large", f"A single upload is at most {SINGLE_UPLOAD_MAX} bytes")
    return web.json_response(_store_file(request, name, data, content_type))


@requires_auth
async def upload_init(request):
    uploads = _uploads(request)
    body = await read_json(request)
    name = _text(body, "fileName")
    size = body.get("fileSize")
    if not _is_int(size) or size <= 0:
        raise bad_request("fileSize must be a positive integer")
    mime = _text(body, "mimeType")
    total = math.ceil(size / PART_SIZE)
    upload_id = str(uuid.uuid4())
    uploads["sessions"][upload_id] = {"owner": request["user_id"], "name": name, "size": size, "mime": mime,
                                      "totalParts": total, "parts": {}}
    answered = uploads.pop("nextTotalParts", None)
    return web.json_response({"uploadId": upload_id, "totalParts": answered if answered is not None else total})


def _session(request, upload_id):
    session = _uploads(request)["sessions"].get(upload_id)
    if session is None:
        raise json_error(404, "not_found", "Upload not found")
    if session["owner"] != request["user_id"]:
        raise json_error(403, "forbidden", "Not your upload")
    return session


@requires_auth
async def upload_chunk(request):
    uploads = _uploads(request)
    fields, files = await _multipart(request)
    session = _session(request, fields.get("uploadId") or "")
    try:
        number = int(fields.get("partNumber", ""))
    except ValueError:
        raise bad_request("partNumber must be an integer")
    if uploads["failChunks"] > 0 and uploads["failPart"] in (None, number):
        uploads["failChunks"] -= 1
        raise json_error(uploads["chunkStatus"], None, "Scripted chunk failure")
    total = session["totalParts"]
    if not 1 <= number <= total:
        raise bad_request(f"partNumber must be between 1 and {total}")
    if "chunk" not in files:
        raise bad_request("Missing file field: chunk")
    data = files["chunk"][2]
    expected = PART_SIZE if number < total else session["size"] - (total - 1) * PART_SIZE
    if len(data) != expected:
        raise bad_request(f"Part {number} must be {expected} bytes, got {len(data)}")
    session["parts"][number] = data
    return web.json_response({"partNumber": number, "received": len(session["parts"])})


@requires_auth
async def upload_complete(request):
    uploads = _uploads(request)
    body = await read_json(request)
    upload_id = _text(body, "uploadId")
    session = _session(request, upload_id)
    missing = [n for n in range(1, session["totalParts"] + 1) if n not in session["parts"]]
    if missing:
        raise bad_request("Missing parts: " + ", ".join(map(str, missing)))
    data = b"".join(session["parts"][n] for n in range(1, session["totalParts"] + 1))
    del uploads["sessions"][upload_id]
    return web.json_response(_store_file(request, session["name"], data, session["mime"]))


@requires_auth
async def upload_abort(request):
    uploads = _uploads(request)
    upload_id = request.match_info["id"]
    _session(request, upload_id)
    del uploads["sessions"][upload_id]
    uploads["aborted"].append(upload_id)
    return _ok()


async def serve_public_file(request):
    stored = _uploads(request)["files"].get(request.match_info["id"])
    if stored is None:
        raise json_error(404, "not_found", "File not found")
    return web.Response(body=stored["bytes"], content_type=stored["contentType"])


@requires_auth
async def serve_file(request):
    stored = _uploads(request)["files"].get(request.match_info["id"])
    if stored is None:
        raise json_error(404, "not_found", "File not found")
    return web.Response(body=stored["bytes"], content_type=stored["contentType"])


# ---- control ---------------------------------------------------------------------------------

async def control_seed(request):
    state = state_of(request)
    store = messenger_store(state)
    body = await read_json(request)
    created = {"conversations": [], "messages": []}
    for spec in body.get("conversations", []):
        if not isinstance(spec, dict):
            raise bad_request("conversations must be objects")
        kind = spec.get("type", "DIRECT")
        if kind not in CONVERSATION_TYPES:
            raise bad_request("unknown conversation type")
        members = spec.get("members")
        if members is None:
            members = {u: "MEMBER" for u in spec.get("participantIds", [])}
        if not isinstance(members, dict):
            raise bad_request("members must map user ids to roles")
        extra = {k: v for k, v in spec.items() if k not in ("id", "type", "members", "participantIds")}
        conversation = store.add_conversation(kind, members, conversation_id=spec.get("id"), **extra)
        created["conversations"].append(conversation["id"])
    for spec in body.get("messages", []):
        if not isinstance(spec, dict) or spec.get("conversationId") not in store.conversations:
            raise bad_request("messages need a known conversationId")
        fields = {k: v for k, v in spec.items() if k not in ("conversationId", "senderId", "content")}
        message = store.add_message(spec["conversationId"], spec.get("senderId", ""), spec.get("content", ""), **fields)
        created["messages"].append(message["id"])
    for pair in body.get("contacts", []):
        store.contacts.add(frozenset(pair))
    return web.json_response(created)


async def control_uploads(request):
    uploads = state_of(request).data[UPLOADS_KEY]
    body = await read_json(request)
    if "failChunks" in body:
        uploads["failChunks"] = int(body["failChunks"])
        uploads["failPart"] = body.get("failPart")
        uploads["chunkStatus"] = int(body.get("chunkStatus", 500))
    if "totalParts" in body:
        uploads["nextTotalParts"] = int(body["totalParts"])
    return web.json_response({"ok": True, "aborted": uploads["aborted"],
                              "sessions": list(uploads["sessions"])})


def _reset_uploads(state):
    state.data[UPLOADS_KEY] = {"sessions": {}, "files": {}, "failChunks": 0, "failPart": None, "chunkStatus": 500, "aborted": []}


def setup(app, state):
    install(state)
    state.on_reset(_reset_uploads)
    r = app.router
    base = "/messenger"
    r.add_get(base + "/conversations", list_conversations)
    r.add_post(base + "/conversations", create_conversation)
    r.add_post(base + "/conversations/group", create_group)
    r.add_get(base + "/conversations/{id}/messages", list_messages)
    r.add_get(base + "/conversations/{id}/read-state", conversation_read_state)
    r.add_post(base + "/conversations/{id}/mute", mute)
    r.add_post(base + "/conversations/{id}/unmute", unmute)
    r.add_patch(base + "/conversations/{id}", update_group)
    r.add_delete(base + "/conversations/{id}", delete_group)
    r.add_post(base + "/conversations/{id}/leave", leave_group)
    r.add_get(base + "/conversations/{id}/members", list_members)
    r.add_post(base + "/conversations/{id}/members", add_members)
    r.add_delete(base + "/conversations/{id}/members/{userId}", remove_member)
    r.add_patch(base + "/conversations/{id}/members/{userId}/role", change_role)
    r.add_post(base + "/saved", saved_conversation)
    r.add_get(base + "/sync", sync)
    r.add_get(base + "/read-state", read_state)
    r.add_get(base + "/users/search", search_users)
    r.add_get(base + "/contacts/requests", received_requests)
    r.add_get(base + "/contacts/requests/sent", sent_requests)
    r.add_post(base + "/contacts/request", send_request)
    r.add_patch(base + "/contacts/requests/{id}/accept", accept_request)
    r.add_patch(base + "/contacts/requests/{id}/reject", reject_request)
    r.add_get(base + "/channels", list_channels)
    r.add_get(base + "/channels/{id}", channel_details)
    r.add_patch(base + "/channels/{id}", update_channel)
    r.add_delete(base + "/channels/{id}", delete_channel)
    r.add_post(base + "/channels/{id}/subscribe", subscribe)
    r.add_delete(base + "/channels/{id}/subscribe", unsubscribe)
    r.add_post(base + "/files", upload_single)
    r.add_post(base + "/files/init", upload_init)
    r.add_post(base + "/files/chunk", upload_chunk)
    r.add_post(base + "/files/complete", upload_complete)
    r.add_delete(base + "/files/{id}", upload_abort)
    r.add_get(base + "/files/{id}", serve_file)
    r.add_get("/files/{id}/{name}", serve_public_file)
    r.add_post(PREFIX + "/messenger/seed", control_seed)
    r.add_post(PREFIX + "/messenger/uploads", control_uploads)
