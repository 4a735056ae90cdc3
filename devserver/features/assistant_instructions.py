"""GET /assistant/instructions?locale=<code>: the assistant's instruction template for a language,
``{"locale", "body"}``; "body" is the empty text for a language that has none. Needs a signed-in
user; a missing or empty "locale" is 400.

Control API (tests):
- POST /__test__/assistant/instructions {"locale", "body"}: the body answered for that language
  from now on, any JSON value (a text, "", null, a number...), sent as it is; "remove": true
  instead forgets the language's body.

Faults (a failure, a delay, an answer that is not an object) go through the common script API.
"""

from aiohttp import web

from ..auth import requires_auth, state_of
from ..control import PREFIX
from ..errors import bad_request, read_json

KEY = "assistant_instructions"


def _bodies(state):
    return state.data.setdefault(KEY, {})


def _seed(state):
    state.data[KEY] = {}


@requires_auth
async def get_instructions(request):
    locale = request.query.get("locale", "")
    if not locale:
        raise bad_request("Missing query parameter: locale")
    return web.json_response({"locale": locale, "body": _bodies(state_of(request)).get(locale, "")})


async def set_instructions(request):
    body = await read_json(request, required=("locale",))
    locale = body["locale"]
    if not isinstance(locale, str):
        raise bad_request("locale must be a non-empty string")
    bodies = _bodies(state_of(request))
    if body.get("remove") is True:
        bodies.pop(locale, None)
    elif "body" not in body:
        raise bad_request("Missing field: body")
    else:
        bodies[locale] = body["body"]
    return web.json_response({"ok": True})


def setup(app, state):
    state.on_reset(_seed)
    app.router.add_get("/assistant/instructions", get_instructions)
    app.router.add_post(PREFIX + "/assistant/instructions", set_instructions)
