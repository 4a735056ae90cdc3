"""POST /presence/ping: the signed-in user says they are present. No body; the answer is not read
by the client. The server keeps the time of each user's last ping; the request journal shows
every ping for tests.
"""

from datetime import datetime, timezone

from aiohttp import web

from ..auth import requires_auth, state_of

KEY = "presence_pings"


def _reset(state):
    state.data[KEY] = {}


@requires_auth
async def ping(request):
    last = datetime.now(timezone.utc).isoformat().replace("+00:00", "Z")
    state_of(request).data[KEY][request["user_id"]] = last
    return web.json_response({"ok": True})


def setup(app, state):
    _reset(state)
    state.on_reset(_reset)
    app.router.add_post("/presence/ping", ping)
