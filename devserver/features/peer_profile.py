"""Another user's profile as the messenger shows it: aliases and what a conversation shared.

- GET /messenger/contacts/aliases: the caller's aliases, oldest first, as
  [{"targetId", "customName"}].
- PUT /messenger/contacts/aliases/{userId} {"customName"}: sets the caller's alias for that user;
  a missing, non-text or blank name answers 400, an unknown user 404. Answers the stored entry.
- GET /messenger/conversations/{id}/media?type=media|documents|links[&cursor=...]: what was shared
  in a conversation the caller belongs to, oldest first, as {"items": [...], "nextCursor"?}.
  "media" are messages whose fileType is image or video, "documents" those of any other file type,
  "links" messages whose text holds an http(s) address. Items carry "id", "content", "sentAt" and
  the file fields. Pages hold 30 items unless the control API says otherwise; "nextCursor" is
  absent on the last page. A wrong type answers 400, an unknown cursor 400, an unknown
  conversation 404, a stranger 403.

Control API (tests):
- POST /__test__/shared-media {"conversationId", "type", "items"?: [...], "pageSize"?,
  "malformed"?: bool}: replaces what the endpoint answers for that conversation and type with the
  given items (as they stand, unchecked), sets the page size of that type, and with "malformed"
  puts an item without "id" at the end of every page.
"""

import re

from aiohttp import web

from ..auth import requires_auth, state_of
from ..control import PREFIX
from ..errors import bad_request, json_error, read_json
from ..messenger_store import messenger_store

KEY = "peer_profile"
TYPES = ("media", "documents", "links")
DEFAULT_PAGE = 30
FILE_FIELDS = ("fileUrl", "fileName", "fileSize", "fileType", "thumbnailSmallUrl", "thumbnailMediumUrl",
               "thumbnailLargeUrl")
LINK = re.compile(r"https?://\S+")


def _data(state):
    return state.data.setdefault(KEY, {"aliases": {}, "media": {}})


@requires_auth
async def list_aliases(request):
    mine = _data(state_of(request))["aliases"].get(request["user_id"], {})
    return web.json_response([{"targetId": target, "customName": name} for target, name in mine.items()])


@requires_auth
async def put_alias(request):
    state = state_of(request)
    target = request.match_info["userId"]
    if target not in state.users:
        raise json_error(404, "not_found", "User not found")
    body = await read_json(request, required=("customName",))
    name = body["customName"]
    if not isinstance(name, str) or not name.strip():
        raise bad_request("customName must be a non-empty text")
    _data(state)["aliases"].setdefault(request["user_id"], {})[target] = name
    return web.json_response({"targetId": target, "customName": name})


def _kind_of(message):
    file_type = message.get("fileType")
    if message.get("fileUrl") and file_type in ("image", "video"):
        return "media"
    if message.get("fileUrl"):
        return "documents"
    if LINK.search(message.get("content") or ""):
        return "links"
    return None


def _derived_items(store, conversation_id, kind):
    items = []
    for message in store.messages.get(conversation_id, []):
        if message.get("isSystem") or _kind_of(message) != kind:
            continue
        item = {"id": message["id"], "content": message.get("content"), "sentAt": message.get("sentAt")}
        item.update({k: message[k] for k in FILE_FIELDS if message.get(k) is not None})
        items.append(item)
    return items


@requires_auth
async def shared_media(request):
    state = state_of(request)
    store = messenger_store(state)
    conversation_id = request.match_info["id"]
    conversation = store.conversations.get(conversation_id)
    if conversation is None:
        raise json_error(404, "not_found", "Conversation not found")
    if not store.is_member(conversation, request["user_id"]):
        raise json_error(403, "forbidden", "Not a member of this conversation")
    kind = request.query.get("type")
    if kind not in TYPES:
        raise bad_request("type must be one of media, documents, links")
    scripted = _data(state)["media"].get((conversation_id, kind), {})
    items = scripted["items"] if "items" in scripted else _derived_items(store, conversation_id, kind)
    size = scripted.get("pageSize", DEFAULT_PAGE)
    cursor = request.query.get("cursor")
    start = 0
    if cursor is not None:
        if not re.fullmatch(r"c[0-9]+", cursor) or int(cursor[1:]) > len(items):
            raise bad_request("unknown cursor")
        start = int(cursor[1:])
    page = list(items[start:start + size])
    if scripted.get("malformed"):
        page.append({"content": "an item without an id"})
    answer = {"items": page}
    if start + size < len(items):
        answer["nextCursor"] = f"c{start + size}"
    return web.json_response(answer)


async def control_shared_media(request):
    state = state_of(request)
    body = await read_json(request, required=("conversationId", "type"))
    if body["type"] not in TYPES:
        raise bad_request("type must be one of media, documents, links")
    entry = _data(state)["media"].setdefault((body["conversationId"], body["type"]), {})
    if "items" in body:
        if not isinstance(body["items"], list):
            raise bad_request("items must be a list")
        entry["items"] = body["items"]
    if "pageSize" in body:
        if not isinstance(body["pageSize"], int) or body["pageSize"] < 1:
            raise bad_request("pageSize must be a positive integer")
        entry["pageSize"] = body["pageSize"]
    entry["malformed"] = bool(body.get("malformed", False))
    return web.json_response({"ok": True})


def setup(app, state):
    r = app.router
    r.add_get("/messenger/contacts/aliases", list_aliases)
    r.add_put("/messenger/contacts/aliases/{userId}", put_alias)
    r.add_get("/messenger/conversations/{id}/media", shared_media)
    r.add_post(PREFIX + "/shared-media", control_shared_media)
    state.on_reset(lambda s: s.data.pop(KEY, None))
