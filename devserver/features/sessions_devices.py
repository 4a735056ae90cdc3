"""Where the account is signed in, and which devices it trusts.

- GET /auth/sessions: the caller's sessions, oldest first, as {"id", "device", "ip", "location",
  "createdAt", "lastActiveAt", "isCurrent"}; the session of the caller's own token is current. One
  session per sign-in; a token refresh stays in its session.
- DELETE /auth/sessions/{id}: ends that session (its access and refresh tokens stop working at once).
  A session of another user, or one that does not exist, is 404.
- GET /auth/devices: the devices the account trusts (a device becomes trusted when a sign-in from it
  hands out tokens, see device_approval), most recently seen first, as {"id", "label", "deviceInfo",
  "lastLocation", "lastIp", "lastSeenAt", "isCurrent"}; the caller's own X-Device-Id is current.
- DELETE /auth/devices/{id}: the account stops trusting the device and every session signed in from
  it ends. A device the account does not trust is 404.

Control API (tests):
- POST /__test__/sessions {"userId", "device"?, "ip"?, "location"?, "createdAt"?}: a new session of
  the user as if it had signed in; answers {"sessionId", "accessToken", "refreshToken"}.
- POST /__test__/devices {"userId", "id"?, "label"?, "deviceInfo"?, "lastLocation"?, "lastIp"?,
  "lastSeenAt"?}: the user trusts the device, with these details; answers {"id"}.
"""

import uuid
from datetime import datetime

from aiohttp import web

from ..auth import bearer_token, requires_auth, state_of
from ..control import PREFIX
from ..errors import bad_request, json_error, read_json
from . import trusted_devices

KEY = "sessions_devices"


def _data(state):
    return state.data.setdefault(KEY, {"devices": {}})  # (user id, device id) -> details


def _reset(state):
    state.data[KEY] = {"devices": {}}
    user_id = state.demo.get("userId")
    if state.seed != "demo" or not user_id:
        return
    # Two more places the demo account is signed in, and the laptop it trusts.
    for device, ip, location in (("iPhone 15 Pro, iOS 17.4", "85.140.3.17", "Moscow, Russia"),
                                 ("Windows 11, Zorva Desk 1.1.24", "91.204.10.2", "Kazan, Russia")):
        state.mint_tokens(user_id, device=device, ip=ip, location=location)
    _trusted(state, user_id).add("demo-laptop")
    _data(state)["devices"][(user_id, "demo-laptop")] = {
        "label": "Work laptop", "deviceInfo": "Windows 11, Zorva Desk 1.1.24", "lastLocation": "Kazan, Russia",
        "lastIp": "91.204.10.2", "lastSeenAt": "2026-03-05T11:07:00Z",
    }


def _session_view(session, current_id):
    return {
        "id": session["id"],
        "device": session.get("device"),
        "ip": session.get("ip"),
        "location": session.get("location"),
        "createdAt": session["createdAt"],
        "lastActiveAt": session.get("lastActiveAt"),
        "isCurrent": session["id"] == current_id,
    }


def _sessions_of(state, user_id):
    return [s for s in state.sessions.values() if s["userId"] == user_id]


@requires_auth
async def list_sessions(request):
    state = state_of(request)
    current = state.session_of(bearer_token(request))
    sessions = sorted(_sessions_of(state, request["user_id"]), key=lambda s: s["createdAt"])
    return web.json_response([_session_view(s, current) for s in sessions])


@requires_auth
async def delete_session(request):
    state = state_of(request)
    session = state.sessions.get(request.match_info["session_id"])
    if session is None or session["userId"] != request["user_id"]:
        raise json_error(404, "not_found", "Session not found")
    state.end_session(session["id"])
    return web.json_response({"ok": True})


def _trusted(state, user_id):
    return trusted_devices.trusted_of(state, user_id)


def _device_view(state, user_id, device_id, current):
    seeded = _data(state)["devices"].get((user_id, device_id))
    if seeded is not None:
        details = dict(seeded)
    else:
        # Known only from its sign-ins: the latest one tells where and when it was seen.
        signed_in = [s for s in _sessions_of(state, user_id) if s.get("deviceId") == device_id]
        latest = max(signed_in, key=lambda s: s.get("lastActiveAt") or "", default=None)
        details = {
            "label": None,
            "deviceInfo": latest.get("device") if latest else None,
            "lastLocation": latest.get("location") if latest else None,
            "lastIp": latest.get("ip") if latest else None,
            "lastSeenAt": latest.get("lastActiveAt") if latest else None,
        }
    return {"id": device_id, **details, "isCurrent": device_id == current}


@requires_auth
async def list_devices(request):
    state = state_of(request)
    user_id = request["user_id"]
    current = trusted_devices.device_of(request)
    devices = [_device_view(state, user_id, d, current) for d in _trusted(state, user_id)]
    devices.sort(key=lambda d: (d["lastSeenAt"] or "", d["id"]), reverse=True)
    return web.json_response(devices)


@requires_auth
async def revoke_device(request):
    state = state_of(request)
    user_id = request["user_id"]
    device_id = request.match_info["device_id"]
    trusted = _trusted(state, user_id)
    if device_id not in trusted:
        raise json_error(404, "not_found", "Device not found")
    trusted.discard(device_id)
    _data(state)["devices"].pop((user_id, device_id), None)
    for session in _sessions_of(state, user_id):
        if session.get("deviceId") == device_id:
            state.end_session(session["id"])
    return web.json_response({"ok": True})


# ---- control API ----------------------------------------------------------------------------

def _optional_text(body, key):
    value = body.get(key)
    if value is not None and not isinstance(value, str):
        raise bad_request(f"{key} must be a string")
    return value


def _optional_time(body, key):
    value = _optional_text(body, key)
    if value is not None:
        try:
            datetime.fromisoformat(value.replace("Z", "+00:00"))
        except ValueError:
            raise bad_request(f"{key} must be an ISO-8601 time")
    return value


def _user(state, body):
    user_id = body.get("userId")
    if not isinstance(user_id, str) or user_id not in state.users:
        raise json_error(404, "not_found", "No such user")
    return user_id


async def seed_session(request):
    state = state_of(request)
    body = await read_json(request, required=("userId",))
    user_id = _user(state, body)
    created = _optional_time(body, "createdAt")
    session_id = str(uuid.uuid4())
    access, refresh = state.mint_tokens(user_id, session_id, device=_optional_text(body, "device"),
                                        ip=_optional_text(body, "ip"), location=_optional_text(body, "location"))
    if created is not None:
        state.sessions[session_id]["createdAt"] = created
    return web.json_response({"sessionId": session_id, "accessToken": access, "refreshToken": refresh})


async def seed_device(request):
    state = state_of(request)
    body = await read_json(request, required=("userId",))
    user_id = _user(state, body)
    device_id = _optional_text(body, "id") or str(uuid.uuid4())
    _trusted(state, user_id).add(device_id)
    _data(state)["devices"][(user_id, device_id)] = {
        "label": _optional_text(body, "label"),
        "deviceInfo": _optional_text(body, "deviceInfo"),
        "lastLocation": _optional_text(body, "lastLocation"),
        "lastIp": _optional_text(body, "lastIp"),
        "lastSeenAt": _optional_time(body, "lastSeenAt"),
    }
    return web.json_response({"id": device_id})


def setup(app, state):
    state.on_reset(_reset)
    app.router.add_get("/auth/sessions", list_sessions)
    app.router.add_delete("/auth/sessions/{session_id}", delete_session)
    app.router.add_get("/auth/devices", list_devices)
    app.router.add_delete("/auth/devices/{device_id}", revoke_device)
    app.router.add_post(PREFIX + "/sessions", seed_session)
    app.router.add_post(PREFIX + "/devices", seed_device)
