"""The signed-in user's own profile, its avatar and user name, other users' public profiles, and
presence.

- GET /profile: the user (without secrets) with "newDeviceApproval" (false unless switched on),
  "kycStatus" ("UNVERIFIED" unless set), "lastSeenPrivacy" ("EVERYONE" unless set) and
  "availableBots": {"informer"}; "username" is left out when the user has none.
- PUT /profile {fields}: merges the given fields and answers the profile. Known fields and their
  JSON types: texts "firstName", "lastName", "middleName", "phone", "country", "dateOfBirth",
  "postalCode", "status", "aiTwinPrompt", "aiTwinVoiceId" (null allowed), "assistantName", "lastSeenPrivacy" (one of
  EVERYONE, CONTACTS, NOBODY), booleans "newDeviceApproval" (true makes a sign-in on an unfamiliar
  device wait for approval, see device_approval) and "aiTwinEnabled", the number
  "aiTwinTimeoutSeconds". Anything else, or a value of another type, is 400 and changes nothing.
- DELETE /profile: removes the account and every token of it.
- POST /profile/avatar: multipart form data whose "file" part must decode as a PNG or JPEG image
  (else 400); "avatarUrl" then points at a served copy under /profile-avatars/ (no token needed).
- PATCH /profile/username {"username"}: 3-30 of letters, digits and "_" (else 400); a name another
  user holds, in any case, is 409.
- GET /profile/{userId}: another user's public fields {"id", "username", "firstName", "lastName",
  "avatarUrl", "status"}; 404 for an unknown user. One path segment only, so longer paths under
  /profile/ (such as /profile/contacts/...) are left to their own routes.
- POST /presence/ping: the caller is present now (the journal shows every ping).
- GET /presence/{userId}: {"isOnline" (a ping within 60 s), "lastSeenAt" (the last ping, UTC, or
  null), "hidden"}. Per the target's "lastSeenPrivacy": NOBODY hides from everybody else,
  CONTACTS from everybody but accepted contacts; a hidden answer carries false and null. 404 for an
  unknown user.

Control API (tests):
- POST /__test__/profile {"userId", <profile fields>..., "informer"?: bool}: sets a user's fields
  as given, unchecked (a null "username" removes it), and whether the informer bot is offered.
- POST /__test__/presence {"userId", "lastSeenAt": ISO-8601 text or null}: sets the last-seen time
  as if the user had pinged then.
"""

import re
import struct
import uuid
import zlib
from datetime import datetime, timedelta, timezone

from aiohttp import web

from ..auth import requires_auth, state_of
from ..control import PREFIX
from ..errors import bad_request, json_error, read_json
from ..messenger_store import messenger_store
from ..state import iso_of
from .messenger_rest import _multipart as multipart_of

INFORMER_KEY = "profile_informer"  # user ids offered the informer bot
KEY = "profile"
USERNAME = re.compile(r"^[a-zA-Z0-9_]{3,30}$")
PRIVACY = ("EVERYONE", "CONTACTS", "NOBODY")
ONLINE_WITHIN = timedelta(seconds=60)
PUBLIC_FIELDS = ("id", "username", "firstName", "lastName", "avatarUrl", "status")
_TEXT = (str, type(None))
_FIELDS = {
    "newDeviceApproval": (bool,), "aiTwinEnabled": (bool,),
    "firstName": (str,), "lastName": (str,), "middleName": _TEXT, "phone": _TEXT, "country": _TEXT,
    "dateOfBirth": _TEXT, "postalCode": _TEXT, "status": _TEXT, "aiTwinPrompt": _TEXT,
    "aiTwinVoiceId": _TEXT, "lastSeenPrivacy": (str,), "aiTwinTimeoutSeconds": (int, float),
    # How the assistant addresses the user, set by its set_preferred_name tool.
    "assistantName": (str,),
}


def _data(state):
    return state.data[KEY]


def _reset(state):
    state.data[KEY] = {"avatars": {}, "seen": {}}
    state.data.setdefault(INFORMER_KEY, set())


def profile_of(state, user_id):
    profile = state.public_user(user_id)
    profile["newDeviceApproval"] = bool(profile.get("newDeviceApproval", False))
    profile.setdefault("kycStatus", "UNVERIFIED")
    profile.setdefault("lastSeenPrivacy", "EVERYONE")
    if not profile.get("username"):
        profile.pop("username", None)
    profile["availableBots"] = {"informer": user_id in state.data.get(INFORMER_KEY, ())}
    return profile


@requires_auth
async def get_profile(request):
    return web.json_response(profile_of(state_of(request), request["user_id"]))


@requires_auth
async def put_profile(request):
    state = state_of(request)
    body = await read_json(request)
    for key, value in body.items():
        wanted = _FIELDS.get(key)
        if wanted is None:
            raise bad_request(f"Unknown field: {key}")
        if not isinstance(value, wanted) or (isinstance(value, bool) and bool not in wanted):
            raise bad_request(f"{key} has the wrong type")
        if key == "lastSeenPrivacy" and value not in PRIVACY:
            raise bad_request("lastSeenPrivacy must be EVERYONE, CONTACTS or NOBODY")
    state.users[request["user_id"]].update(body)
    return web.json_response(profile_of(state, request["user_id"]))


@requires_auth
async def delete_profile(request):
    state, user_id = state_of(request), request["user_id"]
    for tokens in (state.access_tokens, state.refresh_tokens):
        for token in [t for t, owner in tokens.items() if owner == user_id]:
            state.revoke_token(token)
    for session_id in [s for s, record in state.sessions.items() if record.get("userId") == user_id]:
        state.sessions.pop(session_id, None)
    state.users.pop(user_id, None)
    return web.json_response({"ok": True})


def _is_png(data):
    """Every chunk's CRC holds, the header has a size, and the pixel data inflates."""
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return False
    pos, kinds, pixels = 8, [], b""
    while pos + 12 <= len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if len(body) != length or pos + 12 + length > len(data):
            return False
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            return False
        kinds.append(kind)
        if kind == b"IDAT":
            pixels += body
        pos += 12 + length
        if kind == b"IEND":
            break
    if not kinds or kinds[0] != b"IHDR" or kinds[-1] != b"IEND" or not pixels:
        return False
    width, height = struct.unpack(">II", data[16:24])
    try:
        return width > 0 and height > 0 and len(zlib.decompress(pixels)) > 0
    except zlib.error:
        return False


def _is_jpeg(data):
    """Markers walk from the start to a frame header with a size, and the data ends the image."""
    if not data.startswith(b"\xff\xd8") or not data.endswith(b"\xff\xd9"):
        return False
    pos = 2
    while pos + 4 <= len(data):
        if data[pos] != 0xFF:
            return False
        marker = data[pos + 1]
        (length,) = struct.unpack(">H", data[pos + 2:pos + 4])
        if marker in (0xC0, 0xC1, 0xC2) and pos + 9 <= len(data):
            height, width = struct.unpack(">HH", data[pos + 5:pos + 9])
            return width > 0 and height > 0
        if length < 2:
            return False
        pos += 2 + length
    return False


@requires_auth
async def upload_avatar(request):
    _, files = await multipart_of(request)
    if "file" not in files:
        raise bad_request("file part missing")
    image = files["file"][2]
    if _is_png(image):
        content_type, ext = "image/png", "png"
    elif _is_jpeg(image):
        content_type, ext = "image/jpeg", "jpg"
    else:
        raise bad_request("file is not an image")
    state = state_of(request)
    name = f"{uuid.uuid4().hex}.{ext}"
    _data(state)["avatars"][name] = (bytes(image), content_type)
    url = f"{request.scheme}://{request.host}/profile-avatars/{name}"
    state.users[request["user_id"]]["avatarUrl"] = url
    return web.json_response(profile_of(state, request["user_id"]))


async def serve_avatar(request):
    avatar = _data(state_of(request))["avatars"].get(request.match_info["name"])
    if avatar is None:
        raise json_error(404, "not_found", "Avatar not found")
    data, content_type = avatar
    return web.Response(body=data, content_type=content_type)


@requires_auth
async def set_username(request):
    body = await read_json(request)
    username = body.get("username")
    if not isinstance(username, str) or not USERNAME.match(username):
        raise bad_request("username must be 3-30 letters, digits or _")
    state, user_id = state_of(request), request["user_id"]
    for other in state.users.values():
        if other["id"] != user_id and (other.get("username") or "").lower() == username.lower():
            raise json_error(409, "conflict", "Username already taken")
    state.users[user_id]["username"] = username
    return web.json_response(profile_of(state, user_id))


@requires_auth
async def public_profile(request):
    user = state_of(request).users.get(request.match_info["user_id"])
    if user is None:
        raise json_error(404, "not_found", "User not found")
    return web.json_response({key: user.get(key) for key in PUBLIC_FIELDS})


@requires_auth
async def ping(request):
    _data(state_of(request))["seen"][request["user_id"]] = datetime.now(timezone.utc)
    return web.json_response({"ok": True})


def _contacts(state, a, b):
    return any(r.get("status") == "ACCEPTED" and {r.get("senderId"), r.get("receiverId")} == {a, b}
               for r in messenger_store(state).contact_requests.values())


@requires_auth
async def presence(request):
    state, viewer = state_of(request), request["user_id"]
    user_id = request.match_info["user_id"]
    user = state.users.get(user_id)
    if user is None:
        raise json_error(404, "not_found", "User not found")
    privacy = user.get("lastSeenPrivacy", "EVERYONE")
    hidden = viewer != user_id and (
        privacy == "NOBODY" or (privacy == "CONTACTS" and not _contacts(state, viewer, user_id)))
    if hidden:
        return web.json_response({"isOnline": False, "lastSeenAt": None, "hidden": True})
    seen = _data(state)["seen"].get(user_id)
    online = seen is not None and datetime.now(timezone.utc) - seen < ONLINE_WITHIN
    return web.json_response({"isOnline": online, "lastSeenAt": iso_of(seen) if seen else None, "hidden": False})


async def control_profile(request):
    state = state_of(request)
    body = await read_json(request, required=("userId",))
    user = state.users.get(body.pop("userId"))
    if user is None:
        raise json_error(404, "not_found", "Unknown user")
    if "informer" in body:
        offered = state.data.setdefault(INFORMER_KEY, set())
        (offered.add if body.pop("informer") else offered.discard)(user["id"])
    for key, value in body.items():
        if key in ("id", "password", "passwordHash"):
            raise bad_request(f"{key} cannot be set here")
        if key == "username" and value is None:
            user.pop("username", None)
        else:
            user[key] = value
    return web.json_response(profile_of(state, user["id"]))


async def control_presence(request):
    state = state_of(request)
    body = await read_json(request, required=("userId",))
    if body["userId"] not in state.users:
        raise json_error(404, "not_found", "Unknown user")
    at = body.get("lastSeenAt")
    seen = _data(state)["seen"]
    if at is None:
        seen.pop(body["userId"], None)
    else:
        try:
            seen[body["userId"]] = datetime.fromisoformat(str(at).replace("Z", "+00:00")).astimezone(timezone.utc)
        except ValueError:
            raise bad_request("lastSeenAt must be an ISO-8601 text")
    return web.json_response({"ok": True})


def setup(app, state):
    _reset(state)
    state.on_reset(_reset)
    r = app.router
    r.add_get("/profile", get_profile)
    r.add_put("/profile", put_profile)
    r.add_delete("/profile", delete_profile)
    r.add_post("/profile/avatar", upload_avatar)
    r.add_patch("/profile/username", set_username)
    r.add_get("/profile/{user_id}", public_profile)
    r.add_get("/profile-avatars/{name}", serve_avatar)
    r.add_post("/presence/ping", ping)
    r.add_get("/presence/{user_id}", presence)
    r.add_post(PREFIX + "/profile", control_profile)
    r.add_post(PREFIX + "/presence", control_presence)
