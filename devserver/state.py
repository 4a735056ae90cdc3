"""In-memory state of the dev server: users, tokens, the request journal and scripted faults.

Feature modules keep their own data in ``state.data[<feature>]`` and register a reset hook with
``state.on_reset(fn)``; the hook runs at once and again whenever a test resets the server, so a
reset brings every feature back to its seeded start.
"""

import base64
import hashlib
import hmac
import json
import secrets
import time
import uuid
from dataclasses import dataclass, field
from datetime import datetime, timezone

DEMO_PASSWORD = "demo-password"
ACCESS_TOKEN_LIFETIME = 15 * 60  # seconds; the control API can shorten it
_PBKDF2_ROUNDS = 20000


def hash_password(password):
    """A salted PBKDF2 hash: "pbkdf2$<rounds>$<salt hex>$<hash hex>"."""
    salt = secrets.token_bytes(16)
    digest = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, _PBKDF2_ROUNDS)
    return f"pbkdf2${_PBKDF2_ROUNDS}${salt.hex()}${digest.hex()}"


def password_matches(stored, password):
    try:
        _, rounds, salt, expected = stored.split("$")
        digest = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), bytes.fromhex(salt), int(rounds))
    except (ValueError, AttributeError):
        return False
    return hmac.compare_digest(digest.hex(), expected)


def _b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def iso_of(value):
    """An aware time in the server's own form: UTC with microseconds and "Z"."""
    return value.astimezone(timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%fZ")


def utc_now_iso():
    """UTC instant with microseconds, as the real server writes it."""
    return iso_of(datetime.now(timezone.utc))


@dataclass
class ScriptedAnswer:
    status: int = 200
    body: object = None
    drop: bool = False  # close the connection without answering
    location: str = None  # a "Location" header (a redirect)


@dataclass
class SocketRefusal:
    count: int = 0
    message: str = "refused by test"


@dataclass
class State:
    seed: str | None = None
    users: dict = field(default_factory=dict)            # user id -> user dict
    access_tokens: dict = field(default_factory=dict)    # token -> user id
    refresh_tokens: dict = field(default_factory=dict)   # token -> user id
    token_sessions: dict = field(default_factory=dict)   # access or refresh token -> session id
    sessions: dict = field(default_factory=dict)         # session id -> {"id", "userId", "createdAt", ...}
    access_expiry: dict = field(default_factory=dict)    # access token -> "exp" (epoch seconds)
    access_token_lifetime: int = ACCESS_TOKEN_LIFETIME
    jwt_secret: bytes = field(default_factory=lambda: secrets.token_bytes(32))
    journal: list = field(default_factory=list)
    scripts: dict = field(default_factory=dict)          # (method, path) -> [ScriptedAnswer]
    delays: dict = field(default_factory=dict)           # (method, path) -> [seconds, remaining or None, after answer]
    forced_401: dict = field(default_factory=dict)       # path or "*" -> remaining count
    socket_refusal: SocketRefusal = field(default_factory=SocketRefusal)
    sockets: dict = field(default_factory=dict)          # sid -> user id, in namespace /messenger
    socket_sessions: dict = field(default_factory=dict)  # sid -> the session its token belongs to
    received: dict = field(default_factory=dict)         # sid -> events the server sent it, in order
    transports: dict = field(default_factory=dict)       # Engine.IO sid -> its WebSocket
    data: dict = field(default_factory=dict)             # feature name -> feature data
    demo: dict = field(default_factory=dict)             # ids and tokens of the demo seed
    sio: object = None
    # Counts the resets: a request held back from before the last one belongs to a finished test.
    generation: int = 0
    _reset_hooks: list = field(default_factory=list)
    _session_end_hooks: list = field(default_factory=list)

    # ---- lifecycle -------------------------------------------------------------------------

    def on_reset(self, hook):
        """Registers `hook(state)`: run now and after every reset."""
        self._reset_hooks.append(hook)
        hook(self)

    def reset(self):
        self.generation += 1
        self.users.clear()
        self.access_tokens.clear()
        self.refresh_tokens.clear()
        self.token_sessions.clear()
        self.sessions.clear()
        self.access_expiry.clear()
        self.access_token_lifetime = ACCESS_TOKEN_LIFETIME
        self.journal.clear()
        self.scripts.clear()
        self.delays.clear()
        self.forced_401.clear()
        self.socket_refusal = SocketRefusal()
        self.received.clear()
        self.data.clear()
        self.demo.clear()
        self._apply_seed()
        for hook in self._reset_hooks:
            hook(self)

    def _apply_seed(self):
        if self.seed not in ("demo", "demo-home"):
            return
        user = self.add_user(
            id="00000000-0000-4000-8000-000000000001",
            email="demo@zorva.local",
            username="demo",
            firstName="Demo",
            lastName="User",
            password=DEMO_PASSWORD,
        )
        access, refresh = self.mint_tokens(user["id"])
        self.demo.update(userId=user["id"], accessToken=access, refreshToken=refresh,
                         email=user["email"], password=DEMO_PASSWORD)

    # ---- users and tokens ------------------------------------------------------------------

    def add_user(self, **fields):
        """A new user; a "password" field is kept only as its salted hash ("passwordHash")."""
        user = dict(fields)
        password = user.pop("password", None)
        if isinstance(password, str):
            user["passwordHash"] = hash_password(password)
        user.setdefault("id", str(uuid.uuid4()))
        user.setdefault("email", f"user-{user['id'][:8]}@zorva.local")
        user.setdefault("username", user["email"].split("@")[0])
        user.setdefault("firstName", "")
        user.setdefault("lastName", "")
        user.setdefault("createdAt", utc_now_iso())
        user.setdefault("emailVerified", False)
        user.setdefault("twoFactorEnabled", False)
        self.users[user["id"]] = user
        return user

    _PRIVATE_USER_FIELDS = ("password", "passwordHash")

    def public_user(self, user_id):
        user = self.users.get(user_id)
        if user is None:
            return None
        return {k: v for k, v in user.items() if k not in self._PRIVATE_USER_FIELDS}

    def user_by_email(self, email):
        wanted = (email or "").strip().lower()
        for user in self.users.values():
            if user.get("email", "").lower() == wanted:
                return user
        return None

    def set_password(self, user_id, password):
        self.users[user_id]["passwordHash"] = hash_password(password)

    def check_password(self, user, password):
        return isinstance(password, str) and password_matches(user.get("passwordHash", ""), password)

    def _sign_jwt(self, claims):
        header = _b64url(json.dumps({"alg": "HS256", "typ": "JWT"}, separators=(",", ":")).encode())
        payload = _b64url(json.dumps(claims, separators=(",", ":")).encode())
        signing_input = f"{header}.{payload}".encode("ascii")
        signature = _b64url(hmac.new(self.jwt_secret, signing_input, hashlib.sha256).digest())
        return f"{header}.{payload}.{signature}"

    def mint_tokens(self, user_id, session_id=None, *, device=None, ip=None, location=None, device_id=None):
        """A new pair: the access token is a signed JWT carrying "sub" (the user id) and "exp";
        the refresh token is opaque. Both belong to a session (a new one unless given), which
        logout ends as a whole. A new session records when it began and, when given, the device
        description, address, place and device id of the sign-in; a refresh in an existing session
        marks it active now."""
        session_id = session_id or str(uuid.uuid4())
        session = self.sessions.get(session_id)
        if session is None:
            self.sessions[session_id] = {
                "id": session_id, "userId": user_id, "createdAt": utc_now_iso(), "lastActiveAt": utc_now_iso(),
                "device": device, "ip": ip, "location": location, "deviceId": device_id,
            }
        else:
            session["lastActiveAt"] = utc_now_iso()
        now = int(time.time())
        exp = now + self.access_token_lifetime
        access = self._sign_jwt({"sub": user_id, "sid": session_id, "iat": now, "exp": exp,
                                 "jti": secrets.token_hex(8)})
        refresh = "rt_" + secrets.token_urlsafe(24)
        self.access_tokens[access] = user_id
        self.access_expiry[access] = exp
        self.refresh_tokens[refresh] = user_id
        self.token_sessions[access] = session_id
        self.token_sessions[refresh] = session_id
        return access, refresh

    def session_of(self, token):
        return self.token_sessions.get(token)

    def on_session_end(self, hook):
        """Registers `hook(session_id)`: run each time a session ends."""
        self._session_end_hooks.append(hook)

    def end_session(self, session_id):
        """Revokes every access and refresh token of a session and tells the session-end hooks
        (the realtime connections signed in with it are closed); answers how many tokens went."""
        tokens = [t for t, sid in self.token_sessions.items() if sid == session_id]
        for token in tokens:
            self.revoke_token(token)
        self.sessions.pop(session_id, None)
        for hook in self._session_end_hooks:
            hook(session_id)
        return len(tokens)

    def revoke_token(self, token):
        self.token_sessions.pop(token, None)
        self.access_expiry.pop(token, None)
        found = self.access_tokens.pop(token, None) is not None
        return self.refresh_tokens.pop(token, None) is not None or found

    def user_for_access_token(self, token):
        """The user id of a known access token that has not expired."""
        exp = self.access_expiry.get(token)
        if exp is not None and exp <= time.time():
            return None
        return self.access_tokens.get(token)

    # ---- scripted faults -------------------------------------------------------------------

    def take_scripted_answer(self, method, path):
        for key in ((method, path), ("*", path)):
            queue = self.scripts.get(key)
            if queue:
                answer = queue.pop(0)
                if not queue:
                    del self.scripts[key]
                return answer
        return None

    def take_delay(self, method, path):
        for key in ((method, path), ("*", path)):
            entry = self.delays.get(key)
            if entry:
                seconds, remaining = entry[0], entry[1]
                if remaining is not None:
                    remaining -= 1
                    if remaining <= 0:
                        del self.delays[key]
                    else:
                        entry[1] = remaining
                return seconds, entry[2]
        return 0, False

    def take_forced_401(self, path):
        for key in (path, "*"):
            remaining = self.forced_401.get(key, 0)
            if remaining > 0:
                if remaining == 1:
                    del self.forced_401[key]
                else:
                    self.forced_401[key] = remaining - 1
                return True
        return False

    def take_socket_refusal(self):
        if self.socket_refusal.count > 0:
            self.socket_refusal.count -= 1
            return self.socket_refusal.message
        return None

    # ---- journal ---------------------------------------------------------------------------

    def record(self, kind, **entry):
        entry["kind"] = kind
        entry["time"] = utc_now_iso()
        entry["epoch"] = time.time()
        self.journal.append(entry)
        return entry
