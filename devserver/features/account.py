"""Account endpoints under "/auth/": sign-in with an optional second factor, registration,
sign-out, password reset, e-mail verification and password change.

Codes (second factor, password reset, e-mail verification) are 6 digits, valid 5 minutes and
single-use; nothing is mailed: the last code "sent" to an address is read through the control API.

Control API (tests only):

| call | body | effect |
| --- | --- | --- |
| `GET /__test__/auth/last-code?email=` | | `{"code", "purpose"}` of the last code sent to the address (404 when none) |
| `POST /__test__/auth/two-factor` | `email` or `userId`, `enabled` | switches a user's second factor |
| `POST /__test__/auth/login-next` | `next`, `fields`?, `email`?, `times`? | the next sign-ins (of one address, or of any) answer `{"next": next, ...fields}` instead |
| `POST /__test__/auth/token-lifetime` | `seconds` | lifetime of access tokens minted from now on |
| `POST /__test__/auth/expire-codes` | `email`? | every pending code (of the address) expires now |
"""

import re
import secrets
import time

from aiohttp import web

from ..auth import bearer_token, requires_auth, state_of
from ..errors import JsonError, bad_request, json_error, read_json
from . import device_approval
from .trusted_devices import sign_in_details

FEATURE = "account"
CODE_LIFETIME = 5 * 60
RESET_TOKEN_LIFETIME = 15 * 60
CHALLENGE_LIFETIME = 5 * 60
USERNAME_PATTERN = re.compile(r"^[a-zA-Z0-9_]{3,30}$")
MIN_PASSWORD = 8


def _data(state):
    return state.data[FEATURE]


def _reset(state):
    state.data[FEATURE] = {
        "codes": [],         # {"email", "purpose", "code", "expires", "used"}
        "challenges": {},    # challenge token -> {"userId", "email", "expires"}
        "reset_tokens": {},  # reset token -> {"userId", "expires"}
        "login_next": [],    # {"email" or None, "next", "fields"}
    }


def _now():
    return time.time()


def _text(body, key):
    value = body.get(key)
    return value if isinstance(value, str) else None


def _issue_code(state, email, purpose):
    code = f"{secrets.randbelow(1_000_000):06d}"
    _data(state)["codes"].append({"email": email.lower(), "purpose": purpose, "code": code,
                                  "expires": _now() + CODE_LIFETIME, "used": False})
    return code


def _take_code(state, email, purpose, code):
    """True when `code` is a pending, unexpired code of that purpose for the address; it is used up."""
    if not isinstance(code, str):
        return False
    now = _now()
    for entry in reversed(_data(state)["codes"]):
        if (entry["email"] == email.lower() and entry["purpose"] == purpose and not entry["used"]
                and entry["expires"] > now and secrets.compare_digest(entry["code"], code)):
            entry["used"] = True
            return True
    return False


def _token_answer(state, user_id, request):
    """Tokens for a finished sign-in; the device that signed in becomes trusted by the account."""
    device_approval.trust_device(state, user_id, request)
    access, refresh = state.mint_tokens(user_id, **sign_in_details(request))
    return {"accessToken": access, "refreshToken": refresh, "user": state.public_user(user_id)}


def _take_login_next(state, email):
    queue = _data(state)["login_next"]
    for i, entry in enumerate(queue):
        if entry["email"] is None or entry["email"] == email.lower():
            return queue.pop(i)
    return None


def _check_new_password(password, key="password"):
    if not isinstance(password, str) or not password:
        raise bad_request(f"Missing field: {key}")
    if len(password) < MIN_PASSWORD:
        raise bad_request(f"Password must be at least {MIN_PASSWORD} characters", "weak_password")


def _weak_password_problems(password):
    problems = []
    if len(password) < MIN_PASSWORD:
        problems.append(f"newPassword must be longer than or equal to {MIN_PASSWORD} characters")
    if not re.search(r"[A-Za-z]", password):
        problems.append("newPassword must contain a letter")
    if not re.search(r"\d", password):
        problems.append("newPassword must contain a digit")
    return problems


# ---- sign-in ------------------------------------------------------------------------------

async def login(request):
    state = state_of(request)
    body = await read_json(request, required=("email", "password"))
    email, password = _text(body, "email"), _text(body, "password")
    user = state.user_by_email(email) if email else None
    if user is None or not state.check_password(user, password):
        raise json_error(401, "invalid_credentials", "Invalid email or password")
    scripted = _take_login_next(state, email)
    if scripted is not None:
        return web.json_response({"next": scripted["next"], **scripted["fields"]})
    if user.get("twoFactorEnabled"):
        challenge = "ch_" + secrets.token_urlsafe(24)
        _data(state)["challenges"][challenge] = {"userId": user["id"], "email": user["email"],
                                                 "expires": _now() + CHALLENGE_LIFETIME}
        _issue_code(state, user["email"], "2fa")
        return web.json_response({"next": "2fa", "challengeToken": challenge})
    approval = await device_approval.require_approval(state, user, request)
    if approval is not None:
        return web.json_response(approval)
    return web.json_response(_token_answer(state, user["id"], request))


async def login_2fa(request):
    state = state_of(request)
    body = await read_json(request, required=("challengeToken", "code"))
    challenge = _data(state)["challenges"].get(_text(body, "challengeToken"))
    if challenge is None or challenge["expires"] <= _now():
        raise json_error(401, "invalid_challenge", "Sign-in session expired. Sign in again.")
    if not _take_code(state, challenge["email"], "2fa", _text(body, "code")):
        raise json_error(401, "invalid_code", "Invalid verification code")
    del _data(state)["challenges"][_text(body, "challengeToken")]
    approval = await device_approval.require_approval(state, state.users[challenge["userId"]], request)
    if approval is not None:
        return web.json_response(approval)
    return web.json_response(_token_answer(state, challenge["userId"], request))


# ---- registration and sign-out ------------------------------------------------------------

async def register(request):
    state = state_of(request)
    body = await read_json(request, required=("email", "password"))
    email = (_text(body, "email") or "").strip()
    if "@" not in email:
        raise bad_request("Invalid email", "invalid_email")
    _check_new_password(_text(body, "password"))
    fields = {}
    for key in ("firstName", "lastName", "username"):
        value = body.get(key)
        if value is not None and not isinstance(value, str):
            raise bad_request(f"{key} must be a string")
        if value is not None:
            fields[key] = value
    username = fields.get("username")
    if username is not None and not USERNAME_PATTERN.match(username):
        raise bad_request("Username must be 3-30 letters, digits or _", "invalid_username")
    if state.user_by_email(email) is not None:
        raise json_error(409, "email_taken", "An account with this email already exists")
    if username is not None and any(u.get("username", "").lower() == username.lower() for u in state.users.values()):
        raise json_error(409, "username_taken", "This username is already taken")
    if username is None:
        # A generated name that no user can type: the user sets a real one later.
        fields["username"] = "user_" + secrets.token_hex(5)
    user = state.add_user(email=email, password=body["password"], **fields)
    return web.json_response(_token_answer(state, user["id"], request), status=201)


@requires_auth
async def logout(request):
    state = state_of(request)
    body = await read_json(request)
    if "fcmToken" in body and not isinstance(body["fcmToken"], str):
        raise bad_request("fcmToken must be a string")
    session = state.session_of(bearer_token(request))
    ended = state.end_session(session) if session else 0
    return web.json_response({"ok": True, "revoked": ended})


# ---- password reset -----------------------------------------------------------------------

async def forgot_password(request):
    state = state_of(request)
    body = await read_json(request, required=("email",))
    user = state.user_by_email(_text(body, "email"))
    # The same answer whether or not the address has an account.
    if user is not None:
        _issue_code(state, user["email"], "reset")
    return web.json_response({"ok": True})


async def forgot_password_verify(request):
    state = state_of(request)
    body = await read_json(request, required=("email", "code"))
    user = state.user_by_email(_text(body, "email"))
    if user is None or not _take_code(state, user["email"], "reset", _text(body, "code")):
        raise json_error(400, "invalid_code", "Invalid or expired code")
    token = "rs_" + secrets.token_urlsafe(24)
    _data(state)["reset_tokens"][token] = {"userId": user["id"], "expires": _now() + RESET_TOKEN_LIFETIME}
    return web.json_response({"resetToken": token})


async def forgot_password_reset(request):
    state = state_of(request)
    body = await read_json(request, required=("resetToken", "newPassword"))
    entry = _data(state)["reset_tokens"].pop(_text(body, "resetToken"), None)
    if entry is None or entry["expires"] <= _now() or entry["userId"] not in state.users:
        raise json_error(400, "invalid_reset_token", "Reset session expired. Request a new code.")
    _check_new_password(_text(body, "newPassword"), "newPassword")
    state.set_password(entry["userId"], body["newPassword"])
    return web.json_response({"ok": True})


# ---- e-mail verification and password change ----------------------------------------------

@requires_auth
async def email_verify_send(request):
    state = state_of(request)
    user = state.users[request["user_id"]]
    if user.get("emailVerified"):
        return web.json_response({"sent": False, "alreadyVerified": True})
    _issue_code(state, user["email"], "verify")
    return web.json_response({"sent": True, "alreadyVerified": False})


@requires_auth
async def email_verify_confirm(request):
    state = state_of(request)
    body = await read_json(request, required=("code",))
    user = state.users[request["user_id"]]
    if not _take_code(state, user["email"], "verify", _text(body, "code")):
        raise json_error(400, "invalid_code", "Invalid or expired code")
    user["emailVerified"] = True
    return web.json_response({"ok": True})


@requires_auth
async def change_password(request):
    state = state_of(request)
    body = await read_json(request, required=("currentPassword", "newPassword"))
    user = state.users[request["user_id"]]
    if not state.check_password(user, _text(body, "currentPassword")):
        raise json_error(401, "invalid_password", "Current password is incorrect")
    new_password = _text(body, "newPassword")
    if not new_password:
        raise bad_request("Missing field: newPassword")
    problems = _weak_password_problems(new_password)
    if problems:
        # The validation answer: every rule the new password breaks, as a list.
        raise JsonError(400, {"error": "weak_password", "message": problems, "error_description": ", ".join(problems)})
    state.set_password(user["id"], body["newPassword"])
    return web.json_response({"ok": True})


# ---- control API --------------------------------------------------------------------------

def _user_of(state, body):
    user = state.users.get(body.get("userId")) if body.get("userId") else state.user_by_email(body.get("email"))
    if user is None:
        raise json_error(404, "not_found", "No such user")
    return user


async def control_last_code(request):
    state = state_of(request)
    email = (request.query.get("email") or "").lower()
    for entry in reversed(_data(state)["codes"]):
        if entry["email"] == email:
            return web.json_response({"code": entry["code"], "purpose": entry["purpose"]})
    raise json_error(404, "not_found", "No code was sent to this address")


async def control_two_factor(request):
    state = state_of(request)
    body = await read_json(request)
    if not isinstance(body.get("enabled"), bool):
        raise bad_request("enabled must be a boolean")
    user = _user_of(state, body)
    user["twoFactorEnabled"] = body["enabled"]
    return web.json_response({"ok": True, "userId": user["id"]})


async def control_login_next(request):
    state = state_of(request)
    body = await read_json(request)
    fields = body.get("fields") or {}
    times = body.get("times", 1)
    if not isinstance(fields, dict) or not isinstance(times, int) or isinstance(times, bool) or times < 1:
        raise bad_request("fields must be an object and times a positive integer")
    if "next" not in body or not (body["next"] is None or isinstance(body["next"], str)):
        raise bad_request("next must be a string or null")
    email = body.get("email")
    if email is not None and not isinstance(email, str):
        raise bad_request("email must be a string")
    for _ in range(times):
        _data(state)["login_next"].append({"email": email.lower() if email else None, "next": body["next"],
                                           "fields": fields})
    return web.json_response({"ok": True})


async def control_token_lifetime(request):
    state = state_of(request)
    body = await read_json(request)
    seconds = body.get("seconds")
    if not isinstance(seconds, int) or isinstance(seconds, bool) or seconds < 0:
        raise bad_request("seconds must be a non-negative integer")
    state.access_token_lifetime = seconds
    return web.json_response({"ok": True})


async def control_expire_codes(request):
    state = state_of(request)
    body = await read_json(request)
    email = (body.get("email") or "").lower()
    for entry in _data(state)["codes"]:
        if not email or entry["email"] == email:
            entry["expires"] = 0
    return web.json_response({"ok": True})


def setup(app, state):
    state.on_reset(_reset)
    app.router.add_post("/auth/login", login)
    app.router.add_post("/auth/login/2fa", login_2fa)
    app.router.add_post("/auth/register", register)
    app.router.add_post("/auth/logout", logout)
    app.router.add_post("/auth/forgot-password", forgot_password)
    app.router.add_post("/auth/forgot-password/verify", forgot_password_verify)
    app.router.add_post("/auth/forgot-password/reset", forgot_password_reset)
    app.router.add_post("/auth/email/verify/send", email_verify_send)
    app.router.add_post("/auth/email/verify/confirm", email_verify_confirm)
    app.router.add_post("/auth/change-password", change_password)
    app.router.add_get("/__test__/auth/last-code", control_last_code)
    app.router.add_post("/__test__/auth/two-factor", control_two_factor)
    app.router.add_post("/__test__/auth/login-next", control_login_next)
    app.router.add_post("/__test__/auth/token-lifetime", control_token_lifetime)
    app.router.add_post("/__test__/auth/expire-codes", control_expire_codes)
