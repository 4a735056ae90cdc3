"""Consent for outside applications (authorization-code style).

- GET /oauth/mobile/grant-info?client_id&redirect_uri&scope&response_type[&state...]: who asks and
  for which scopes, and whether this user already consented to this client ("remembered").
- POST /oauth/mobile/approve {same keys}: records the consent and answers {"redirect_uri"} with a
  fresh code and the request's state appended to the registered redirect URI.

Both refuse an unknown client, a response type other than "code", a redirect URI not registered for
the client and an unknown scope with 400 and the JSON error shape.

Control API (tests):
- POST /__test__/oauth/clients {"clientId", "name", "logo"?, "redirectUris": [..],
  "scopes": [{"key", "label", "description"}, ..]}: registers (or replaces) a client.
- POST /__test__/oauth/remembered {"userId", "clientId"}: marks the consent as given.
"""

import secrets
from urllib.parse import quote

from aiohttp import web

from ..auth import requires_auth, state_of
from ..control import PREFIX
from ..errors import bad_request, json_error, read_json

KEY = "oauth_consent"
KEYS = ("client_id", "redirect_uri", "scope", "response_type", "state", "code_challenge",
        "code_challenge_method", "nonce")


def _data(state):
    return state.data.setdefault(KEY, {"clients": {}, "remembered": set(), "codes": {}})


def _seed(state):
    data = _data(state)
    if state.seed == "demo":
        data["clients"]["demo-app"] = {
            "name": "Demo App",
            "logo": None,
            "redirectUris": ["https://demo.example/callback"],
            "scopes": [
                {"key": "openid", "label": "Вход", "description": "Узнать, что это вы"},
                {"key": "profile", "label": "Профиль", "description": "Имя и фото профиля"},
            ],
        }


def _validated(state, values):
    """The client of a request after every check; raises a 400 answer otherwise."""
    for key, value in values.items():
        if not isinstance(value, str):
            raise bad_request(f"{key} must be a string")
    client = _data(state)["clients"].get(values.get("client_id", ""))
    if client is None:
        raise json_error(400, "invalid_client", "Unknown client")
    if values.get("response_type", "") != "code":
        raise json_error(400, "unsupported_response_type", "Unsupported response type")
    if values.get("redirect_uri", "") not in client["redirectUris"]:
        raise json_error(400, "invalid_request", "Redirect URI is not registered for this client")
    known = {scope["key"]: scope for scope in client["scopes"]}
    requested = [key for key in values.get("scope", "").split(" ") if key]
    unknown = [key for key in requested if key not in known]
    if unknown:
        raise json_error(400, "invalid_scope", "Unknown scope: " + " ".join(unknown))
    return client, [known[key] for key in requested]


@requires_auth
async def grant_info(request):
    state = state_of(request)
    values = {key: request.query[key] for key in KEYS if key in request.query}
    client, scopes = _validated(state, values)
    remembered = (request["user_id"], values["client_id"]) in _data(state)["remembered"]
    return web.json_response({
        "client_name": client["name"],
        "client_logo": client.get("logo"),
        "scopes": scopes,
        "remembered": remembered,
    })


@requires_auth
async def approve(request):
    state = state_of(request)
    body = await read_json(request)
    values = {key: body[key] for key in KEYS if key in body}
    _validated(state, values)
    data = _data(state)
    data["remembered"].add((request["user_id"], values["client_id"]))
    code = secrets.token_urlsafe(16)
    data["codes"][code] = {"userId": request["user_id"], **values}
    uri = values["redirect_uri"]
    uri += ("&" if "?" in uri else "?") + "code=" + quote(code, safe="")
    if "state" in values:
        uri += "&state=" + quote(values["state"], safe="")
    return web.json_response({"redirect_uri": uri})


async def register_client(request):
    state = state_of(request)
    body = await read_json(request, required=("clientId", "name", "redirectUris", "scopes"))
    if not isinstance(body["name"], str):
        raise bad_request("name must be a string")
    logo = body.get("logo")
    if logo is not None and not isinstance(logo, str):
        raise bad_request("logo must be a string")
    uris = body["redirectUris"]
    if not isinstance(uris, list) or not all(isinstance(u, str) for u in uris):
        raise bad_request("redirectUris must be a list of strings")
    scopes = body["scopes"]
    if not isinstance(scopes, list) or not all(
            isinstance(s, dict) and all(isinstance(s.get(k), str) for k in ("key", "label", "description"))
            for s in scopes):
        raise bad_request("scopes must be a list of {key, label, description}")
    _data(state)["clients"][body["clientId"]] = {
        "name": body["name"], "logo": logo, "redirectUris": uris,
        "scopes": [{"key": s["key"], "label": s["label"], "description": s["description"]} for s in scopes],
    }
    return web.json_response({"ok": True})


async def remember(request):
    state = state_of(request)
    body = await read_json(request, required=("userId", "clientId"))
    if body["userId"] not in state.users:
        raise json_error(404, "not_found", "No such user")
    if body["clientId"] not in _data(state)["clients"]:
        raise json_error(404, "not_found", "No such client")
    _data(state)["remembered"].add((body["userId"], body["clientId"]))
    return web.json_response({"ok": True})


def setup(app, state):
    state.on_reset(_seed)
    app.router.add_get("/oauth/mobile/grant-info", grant_info)
    app.router.add_post("/oauth/mobile/approve", approve)
    app.router.add_post(PREFIX + "/oauth/clients", register_client)
    app.router.add_post(PREFIX + "/oauth/remembered", remember)
