"""Approval of a new device: a sign-in from a device the account has not trusted yet waits until a
device already signed in to the same account approves it, or until the user enters a code mailed
to the account's address.

A user takes part when its "newDeviceApproval" field is true. A device (its X-Device-Id header)
becomes trusted by the account when a sign-in from it hands out tokens. A sign-in from any other
device answers {"next": "device_approval", "approvalToken", "approverCount", "emailAvailable",
"expiresIn"}; the approval then runs for its window (600 s unless set) and is "claimed" once its
tokens were handed out.

Control API (tests only):

| call | body | effect |
| --- | --- | --- |
| `POST /__test__/device-approval/settings` | `email` or `userId`, `enabled`?, `trust`? (device ids), `window`? (seconds) | switches a user's approvals, trusts devices, sets the window of new approvals |
| `GET /__test__/device-approvals?email=` (or `userId=`) | | `{"approvals": [{"id", "status", "deviceId", "deviceInfo", "ip", "location", "approverCount", "expiresIn"}]}`, pending ones only unless `all=1` |
| `POST /__test__/device-approvals/{id}/approve`, `/reject` | | answers as a second device of the user would |
| `POST /__test__/device-approvals/{id}/expire` | | the window ends now |
| `GET /__test__/device-approvals/{id}/code` | | `{"code"}` of the last e-mailed code (404 when none) |
| `POST /__test__/device-approvals/{id}/announce` | `userId`? | sends the request's realtime event again, to `userId`'s sockets when given |

The account's signed-in devices hear of each request and of its end over "/messenger"
(device_approval_events.py).
"""

import secrets
import time

from aiohttp import web

from ..auth import requires_auth, state_of
from ..errors import bad_request, json_error, read_json
from . import device_approval_events, trusted_devices
from .trusted_devices import device_of as _device_of

FEATURE = "device_approval"
DEFAULT_WINDOW = 600


def _data(state):
    return state.data[FEATURE]


def _reset(state):
    trusted_devices.forget_all(state)
    state.data[FEATURE] = {
        "approvals": {},   # approval id -> approval dict
        "by_token": {},    # approval token -> approval id
        "window": DEFAULT_WINDOW,
    }


def _now():
    return time.time()


def _status(approval):
    """The approval's status now; a pending one past its window has expired."""
    if approval["status"] == "pending" and approval["expires"] <= _now():
        approval["status"] = "expired"
    return approval["status"]


def trust_device(state, user_id, request):
    """Called whenever a sign-in hands out tokens: the sending device becomes trusted."""
    device = _device_of(request)
    if device:
        trusted_devices.trusted_of(state, user_id).add(device)


async def require_approval(state, user, request):
    """The device-approval answer for a sign-in of `user` from an untrusted device, or None."""
    if not user.get("newDeviceApproval"):
        return None
    device = _device_of(request)
    trusted = trusted_devices.trusted_of(state, user["id"])
    if device and device in trusted:
        return None
    window = _data(state)["window"]
    approval = {
        "id": "apr_" + secrets.token_hex(8),
        "token": "at_" + secrets.token_urlsafe(24),
        "userId": user["id"],
        "deviceId": device,
        "deviceInfo": request.headers.get("User-Agent", ""),
        "ip": request.remote or "",
        "location": "",
        "status": "pending",
        "expires": _now() + window,
        "approverCount": len(trusted - {device}),
        "code": None,
    }
    _data(state)["approvals"][approval["id"]] = approval
    _data(state)["by_token"][approval["token"]] = approval["id"]
    await device_approval_events.announce_request(state, approval, window)
    return {"next": "device_approval", "approvalToken": approval["token"],
            "approverCount": approval["approverCount"], "emailAvailable": bool(user.get("email")),
            "expiresIn": window}


def _approval_of_token(state, body):
    token = body.get("approvalToken")
    approval_id = _data(state)["by_token"].get(token) if isinstance(token, str) else None
    if approval_id is None:
        raise json_error(404, "approval_not_found", "Sign-in request not found")
    return _data(state)["approvals"][approval_id]


async def _status_answer(state, approval, request):
    """The status object; an approved approval hands out its tokens once and is claimed."""
    status = _status(approval)
    if status != "approved":
        return {"status": status}
    access, refresh = state.mint_tokens(approval["userId"], **trusted_devices.sign_in_details(request))
    approval["status"] = "claimed"
    device = approval["deviceId"] or _device_of(request)
    if device:
        trusted_devices.trusted_of(state, approval["userId"]).add(device)
    await device_approval_events.announce_settled(state, approval)
    return {"status": "approved", "accessToken": access, "refreshToken": refresh,
            "user": state.public_user(approval["userId"])}


# ---- the new device ------------------------------------------------------------------------

async def status(request):
    state = state_of(request)
    body = await read_json(request, required=("approvalToken",))
    return web.json_response(await _status_answer(state, _approval_of_token(state, body), request))


async def send_email(request):
    state = state_of(request)
    body = await read_json(request, required=("approvalToken",))
    approval = _approval_of_token(state, body)
    if _status(approval) != "pending":
        raise json_error(409, "approval_not_pending", "This sign-in request is no longer pending")
    approval["code"] = f"{secrets.randbelow(1_000_000):06d}"
    return web.json_response({"ok": True})


async def verify(request):
    state = state_of(request)
    body = await read_json(request, required=("approvalToken", "code"))
    approval = _approval_of_token(state, body)
    if _status(approval) != "pending":
        return web.json_response({"status": _status(approval)})
    code = body.get("code")
    if not approval["code"] or not isinstance(code, str) or not secrets.compare_digest(approval["code"], code):
        raise json_error(400, "invalid_code", "Invalid verification code")
    approval["status"] = "approved"
    approval["code"] = None
    return web.json_response(await _status_answer(state, approval, request))


# ---- the approving device ------------------------------------------------------------------

async def _answer(state, approval_id, user_id, device, approve):
    approval = _data(state)["approvals"].get(approval_id)
    if approval is None or approval["userId"] != user_id:
        # Another account's request looks like a missing one.
        raise json_error(404, "approval_not_found", "Sign-in request not found")
    if not device or device == approval["deviceId"]:
        raise json_error(403, "forbidden", "Only another signed-in device can answer this request")
    if _status(approval) != "pending":
        raise json_error(409, "approval_not_pending", "This sign-in request is no longer pending")
    approval["status"] = "approved" if approve else "rejected"
    await device_approval_events.announce_settled(state, approval)
    return web.json_response({"ok": True, "status": approval["status"]})


@requires_auth
async def approve(request):
    state = state_of(request)
    return await _answer(state, request.match_info["approval_id"], request["user_id"], _device_of(request), True)


@requires_auth
async def reject(request):
    state = state_of(request)
    return await _answer(state, request.match_info["approval_id"], request["user_id"], _device_of(request), False)


# ---- control API ---------------------------------------------------------------------------

def _user_of(state, source):
    user_id, email = source.get("userId"), source.get("email")
    user = state.users.get(user_id) if user_id else state.user_by_email(email) if email else None
    if user is None:
        raise json_error(404, "not_found", "No such user")
    return user


async def control_settings(request):
    state = state_of(request)
    body = await read_json(request)
    user = _user_of(state, body)
    if "enabled" in body:
        if not isinstance(body["enabled"], bool):
            raise bad_request("enabled must be a boolean")
        user["newDeviceApproval"] = body["enabled"]
    trust = body.get("trust", [])
    if not isinstance(trust, list) or not all(isinstance(d, str) and d for d in trust):
        raise bad_request("trust must be a list of device ids")
    trusted_devices.trusted_of(state, user["id"]).update(trust)
    if "window" in body:
        window = body["window"]
        if not isinstance(window, int) or isinstance(window, bool) or window < 0:
            raise bad_request("window must be a non-negative integer")
        _data(state)["window"] = window
    return web.json_response({"ok": True, "userId": user["id"]})


def _public(approval):
    return {"id": approval["id"], "status": _status(approval), "deviceId": approval["deviceId"],
            "deviceInfo": approval["deviceInfo"], "ip": approval["ip"], "location": approval["location"],
            "approverCount": approval["approverCount"], "expiresIn": _seconds_left(approval)}


async def control_list(request):
    state = state_of(request)
    user = _user_of(state, request.query)
    everything = request.query.get("all") == "1"
    found = [_public(a) for a in _data(state)["approvals"].values()
             if a["userId"] == user["id"] and (everything or _status(a) == "pending")]
    return web.json_response({"approvals": found})


def _control_approval(state, request):
    approval = _data(state)["approvals"].get(request.match_info["approval_id"])
    if approval is None:
        raise json_error(404, "approval_not_found", "Sign-in request not found")
    return approval


async def control_approve(request):
    state = state_of(request)
    approval = _control_approval(state, request)
    return await _answer(state, approval["id"], approval["userId"], "control-second-device", True)


async def control_reject(request):
    state = state_of(request)
    approval = _control_approval(state, request)
    return await _answer(state, approval["id"], approval["userId"], "control-second-device", False)


async def control_expire(request):
    state = state_of(request)
    approval = _control_approval(state, request)
    was_pending = approval["status"] == "pending"
    approval["expires"] = 0
    if was_pending and _status(approval) == "expired":
        await device_approval_events.announce_settled(state, approval)
    return web.json_response({"ok": True, "status": _status(approval)})


async def control_code(request):
    state = state_of(request)
    approval = _control_approval(state, request)
    if not approval["code"]:
        raise json_error(404, "not_found", "No code was sent for this request")
    return web.json_response({"code": approval["code"]})


def _seconds_left(approval):
    return max(0, int(approval["expires"] - _now()))


async def control_announce(request):
    state = state_of(request)
    approval = _control_approval(state, request)
    body = await read_json(request)
    to_user = body.get("userId")
    if to_user is not None and (not isinstance(to_user, str) or to_user not in state.users):
        raise json_error(404, "not_found", "No such user")
    await device_approval_events.announce_request(state, approval, _seconds_left(approval), to_user)
    return web.json_response({"ok": True})


def setup(app, state):
    state.on_reset(_reset)
    app.router.add_post("/auth/login/device-approval/status", status)
    app.router.add_post("/auth/login/device-approval/email", send_email)
    app.router.add_post("/auth/login/device-approval/verify", verify)
    app.router.add_post("/auth/devices/approvals/{approval_id}/approve", approve)
    app.router.add_post("/auth/devices/approvals/{approval_id}/reject", reject)
    app.router.add_post("/__test__/device-approval/settings", control_settings)
    app.router.add_get("/__test__/device-approvals", control_list)
    app.router.add_post("/__test__/device-approvals/{approval_id}/approve", control_approve)
    app.router.add_post("/__test__/device-approvals/{approval_id}/reject", control_reject)
    app.router.add_post("/__test__/device-approvals/{approval_id}/expire", control_expire)
    app.router.add_get("/__test__/device-approvals/{approval_id}/code", control_code)
    app.router.add_post("/__test__/device-approvals/{approval_id}/announce", control_announce)
