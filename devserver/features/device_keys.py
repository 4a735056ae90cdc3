"""Mesh device certificates: which X25519 device keys belong to which user, signed by the user's
Ed25519 identity key.

- GET /profile/contacts/{userId}/keys: the certificates registered for that user, oldest first, as
  [{"certificate": JSON text of the certificate without its signature, "signature": hex}]; an empty
  list for a user with none. Rows seeded through the control API are answered exactly as seeded.
- POST /profile/devices/keys {"certificate": the canonical signing text, "signature": 128 hex digits}:
  the caller files the certificate of one of its own devices, replacing an earlier one of the same
  device. The text must be a JSON object in canonical form ("algorithm", "devicePk", "userId",
  "userPk", "validUntilEpochMs", compact, only the escapes JSON requires), for the caller's user id
  (403 otherwise), with 64-digit keys, a validity in the future and a signature that verifies under
  its "userPk" (400 otherwise). Answers 201 {"ok": true, "devicePk"}.

Control API (tests):
- POST /__test__/device-keys/rows {"userId", "rows": [any JSON]}: appends the rows to the user's
  answer as they are, junk included.
- POST /__test__/device-keys/signed {"userId", "seed": 64 hex digits, "cert": {"devicePk", "userId"?,
  "userPk"?, "algorithm"?, "validUntilEpochMs"}, "badSignature"?, "memberOrder"?}: the server signs the
  certificate's canonical text with the Ed25519 seed and appends the row under "userId". "cert.userId"
  defaults to "userId", "algorithm" to "Ed25519"; "userPk" defaults to the seed's public key, and a
  null "userPk" makes a legacy certificate (no key, signature of zeros). "badSignature" flips one bit
  of the signature; "memberOrder" (a list of member names) signs the same members in another order
  while the row still carries the canonical text. Answers the row with "userPk".
"""

import json
import re
import time

from aiohttp import web
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey

from ..auth import requires_auth, state_of
from ..control import PREFIX
from ..errors import bad_request, json_error, read_json

KEY = "device_keys"
_HEX64 = re.compile(r"[0-9a-fA-F]{64}")
_HEX128 = re.compile(r"[0-9a-fA-F]{128}")
_CANONICAL_ORDER = ("algorithm", "devicePk", "userId", "userPk", "validUntilEpochMs")


def _reset(state):
    state.data[KEY] = {}  # user id -> list of rows, oldest first


def _rows(state, user_id):
    return state.data[KEY].setdefault(user_id, [])


def canonical_text(cert, order=_CANONICAL_ORDER):
    """Compact JSON of the certificate's members in `order`; "userPk" left out when absent or null.
    json.dumps with ensure_ascii=False escapes exactly what JSON requires."""
    parts = []
    for name in order:
        if name == "userPk" and cert.get("userPk") is None:
            continue
        parts.append(json.dumps(name) + ":" + json.dumps(cert[name], ensure_ascii=False))
    return "{" + ",".join(parts) + "}"


def _is_integer(value):
    return isinstance(value, int) and not isinstance(value, bool)


@requires_auth
async def contact_keys(request):
    rows = state_of(request).data[KEY].get(request.match_info["user_id"], [])
    return web.json_response(rows)


@requires_auth
async def upload_own(request):
    state = state_of(request)
    body = await read_json(request, required=("certificate", "signature"))
    text, signature = body["certificate"], body["signature"]
    if not isinstance(text, str) or not isinstance(signature, str):
        raise bad_request("certificate and signature must be strings")
    if not _HEX128.fullmatch(signature):
        raise bad_request("signature must be 128 hexadecimal digits")
    try:
        cert = json.loads(text)
    except ValueError:
        raise bad_request("certificate must be JSON")
    if not isinstance(cert, dict):
        raise bad_request("certificate must be a JSON object")
    for name in ("algorithm", "devicePk", "userId", "userPk"):
        if not isinstance(cert.get(name), str):
            raise bad_request(f"certificate.{name} must be a string")
    if not _is_integer(cert.get("validUntilEpochMs")):
        raise bad_request("certificate.validUntilEpochMs must be an integer")
    if set(cert) != set(_CANONICAL_ORDER) or canonical_text(cert) != text:
        raise bad_request("certificate is not in canonical form")
    if not _HEX64.fullmatch(cert["devicePk"]) or not _HEX64.fullmatch(cert["userPk"]):
        raise bad_request("devicePk and userPk must be 64 hexadecimal digits")
    if cert["userId"] != request["user_id"]:
        raise json_error(403, "forbidden", "Certificate is for another user")
    if cert["validUntilEpochMs"] <= int(time.time() * 1000):
        raise bad_request("certificate has expired")
    try:
        Ed25519PublicKey.from_public_bytes(bytes.fromhex(cert["userPk"])).verify(
            bytes.fromhex(signature), text.encode("utf-8"))
    except InvalidSignature:
        raise bad_request("signature does not verify")
    rows = _rows(state, request["user_id"])
    device = cert["devicePk"].lower()
    rows[:] = [r for r in rows if _device_of(r) != device]
    rows.append({"certificate": text, "signature": signature.lower()})
    return web.json_response({"ok": True, "devicePk": device}, status=201)


def _device_of(row):
    try:
        return json.loads(row["certificate"])["devicePk"].lower()
    except (TypeError, KeyError, ValueError, AttributeError):
        return None


# ---- control API ----------------------------------------------------------------------------

def _user_id(body):
    user_id = body.get("userId")
    if not isinstance(user_id, str) or not user_id:
        raise bad_request("userId must be a non-empty string")
    return user_id


async def seed_rows(request):
    body = await read_json(request, required=("userId",))
    rows = body.get("rows")
    if not isinstance(rows, list):
        raise bad_request("rows must be a list")
    _rows(state_of(request), _user_id(body)).extend(rows)
    return web.json_response({"ok": True, "count": len(rows)})


async def seed_signed(request):
    body = await read_json(request, required=("userId", "seed", "cert"))
    user_id = _user_id(body)
    seed, given = body["seed"], body["cert"]
    if not isinstance(seed, str) or not _HEX64.fullmatch(seed):
        raise bad_request("seed must be 64 hexadecimal digits")
    if not isinstance(given, dict) or not isinstance(given.get("devicePk"), str) \
            or not _is_integer(given.get("validUntilEpochMs")):
        raise bad_request("cert needs devicePk (string) and validUntilEpochMs (integer)")
    private = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(seed))
    own_pk = private.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw).hex()
    cert = {
        "algorithm": given.get("algorithm", "Ed25519"),
        "devicePk": given["devicePk"],
        "userId": given.get("userId", user_id),
        "userPk": given["userPk"] if "userPk" in given else own_pk,
        "validUntilEpochMs": given["validUntilEpochMs"],
    }
    text = canonical_text(cert)
    if cert["userPk"] is None:
        signature = bytes(64)
    else:
        order = body.get("memberOrder") or _CANONICAL_ORDER
        if not isinstance(order, list) and order is not _CANONICAL_ORDER \
                or any(name not in _CANONICAL_ORDER for name in order):
            raise bad_request("memberOrder must list certificate member names")
        signature = bytearray(private.sign(canonical_text(cert, order).encode("utf-8")))
        if body.get("badSignature"):
            signature[0] ^= 0x01
    row = {"certificate": text, "signature": bytes(signature).hex()}
    _rows(state_of(request), user_id).append(row)
    return web.json_response({**row, "userPk": cert["userPk"]})


def setup(app, state):
    _reset(state)
    state.on_reset(_reset)
    app.router.add_get("/profile/contacts/{user_id}/keys", contact_keys)
    app.router.add_post("/profile/devices/keys", upload_own)
    app.router.add_post(PREFIX + "/device-keys/rows", seed_rows)
    app.router.add_post(PREFIX + "/device-keys/signed", seed_signed)
