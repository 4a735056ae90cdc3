"""What the chat room reaches beyond the messenger: plain files served on loopback for the chat
room's downloads (call rooms are features/rooms.py's, other users' presence lives in profile.py).

- ``GET /fixtures/{name}`` serves a fixture file without authentication (the journal keeps the
  request's headers, so a test can check what a download sent). With ``?chunked=1`` the body goes
  out in chunks without a Content-Length, as servers that do not know the size send it.

Control API:
- ``POST /__test__/fixtures`` {"name", "text"? | "base64"?, "contentType"?}
"""

import base64
import binascii
import re

from aiohttp import web

from ..auth import state_of
from ..errors import bad_request, json_error, read_json

KEY = "chat_room_services"
_NAME = re.compile(r"^[A-Za-z0-9_.-]{1,128}$")


def _data(request):
    return state_of(request).data[KEY]


def _reset(state):
    state.data[KEY] = {"fixtures": {}}


async def control_fixture(request):
    body = await read_json(request, required=("name",))
    name = body["name"]
    if not isinstance(name, str) or not _NAME.match(name):
        raise bad_request("name must be 1-128 of letters, digits, '_', '.', '-'")
    if "base64" in body:
        try:
            data = base64.b64decode(body["base64"], validate=True)
        except (binascii.Error, TypeError):
            raise bad_request("base64 is not valid")
    else:
        data = str(body.get("text", "")).encode()
    _data(request)["fixtures"][name] = (data, body.get("contentType") or "application/octet-stream")
    return web.json_response({"url": f"/fixtures/{name}", "size": len(data)})


async def serve_fixture(request):
    fixture = _data(request)["fixtures"].get(request.match_info["name"])
    if fixture is None:
        raise json_error(404, "not_found", "Fixture not found")
    data, content_type = fixture
    if request.query.get("chunked") == "1":
        response = web.StreamResponse(headers={"Content-Type": content_type})
        response.enable_chunked_encoding()
        await response.prepare(request)
        for at in range(0, len(data), 64 * 1024):
            await response.write(data[at:at + 64 * 1024])
        await response.write_eof()
        return response
    return web.Response(body=data, content_type=content_type)


def setup(app, state):
    _reset(state)
    state.on_reset(_reset)
    r = app.router
    r.add_get("/fixtures/{name}", serve_fixture)
    r.add_post("/__test__/fixtures", control_fixture)
