"""LiveKit access tokens: a JWT (HS256) whose "sub" is the participant's identity, with "name" and
the "video" grant (room, roomJoin, canPublish, canSubscribe, canPublishData), signed with the
server's API secret and issued ("iss") under its API key."""

import base64
import binascii
import hashlib
import hmac
import json
import time

API_KEY = "devkey"
DEFAULT_TTL_SECONDS = 6 * 3600


class TokenError(ValueError):
    """A token the room server refuses; the text says why."""


def _b64url(raw):
    return base64.urlsafe_b64encode(raw).rstrip(b"=").decode("ascii")


def _unb64url(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def mint(secret, room, identity, name, *, ttl=DEFAULT_TTL_SECONDS, metadata="", grants=None, now=None):
    now = int(time.time() if now is None else now)
    video = {"room": room, "roomJoin": True, "canPublish": True, "canSubscribe": True, "canPublishData": True}
    video.update(grants or {})
    claims = {"iss": API_KEY, "sub": identity, "name": name, "nbf": now - 10, "exp": now + ttl,
              "jti": identity, "video": video}
    if metadata:
        claims["metadata"] = metadata
    header = _b64url(json.dumps({"alg": "HS256", "typ": "JWT"}, separators=(",", ":")).encode())
    payload = _b64url(json.dumps(claims, separators=(",", ":")).encode())
    signing_input = f"{header}.{payload}".encode("ascii")
    signature = _b64url(hmac.new(secret, signing_input, hashlib.sha256).digest())
    return f"{header}.{payload}.{signature}"


def verify(secret, token, *, now=None):
    """The claims of a token this server signed that lets its bearer join a room; TokenError otherwise."""
    if not isinstance(token, str) or token.count(".") != 2:
        raise TokenError("malformed token")
    header_b64, payload_b64, signature_b64 = token.split(".")
    try:
        header = json.loads(_unb64url(header_b64))
        claims = json.loads(_unb64url(payload_b64))
        signature = _unb64url(signature_b64)
    except (ValueError, binascii.Error, UnicodeDecodeError):
        raise TokenError("malformed token")
    # Only the one algorithm: a token that names another (or "none") is never checked against it.
    if not isinstance(header, dict) or header.get("alg") != "HS256":
        raise TokenError("unsupported token algorithm")
    wanted = hmac.new(secret, f"{header_b64}.{payload_b64}".encode("ascii"), hashlib.sha256).digest()
    if not hmac.compare_digest(wanted, signature):
        raise TokenError("invalid token signature")
    if not isinstance(claims, dict):
        raise TokenError("malformed token")
    if claims.get("iss") != API_KEY:
        raise TokenError("unknown API key")
    now = time.time() if now is None else now
    exp, nbf = claims.get("exp"), claims.get("nbf", 0)
    if not isinstance(exp, (int, float)) or exp < now:
        raise TokenError("token expired")
    if not isinstance(nbf, (int, float)) or nbf > now:
        raise TokenError("token not valid yet")
    identity = claims.get("sub")
    video = claims.get("video")
    if not isinstance(identity, str) or not identity:
        raise TokenError("token has no identity")
    if not isinstance(video, dict) or video.get("roomJoin") is not True:
        raise TokenError("token does not grant joining a room")
    room = video.get("room")
    if not isinstance(room, str) or not room:
        raise TokenError("token names no room")
    name = claims.get("name")
    claims["name"] = name if isinstance(name, str) else ""
    return claims


def grant(claims, key):
    """Whether the token's video grant allows "canPublish", "canSubscribe" or "canPublishData"
    (each defaults to allowed, as an absent permission does)."""
    value = claims["video"].get(key)
    return value is not False
