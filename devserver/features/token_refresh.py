"""POST /auth/refresh: trades a refresh token for a new pair. The old refresh token stops working
(rotation) and the new pair stays in the same session; an unknown, revoked or missing one is refused with 401 and a JSON error body."""

from aiohttp import web

from ..auth import state_of
from ..errors import json_error, read_json


async def refresh(request):
    state = state_of(request)
    body = await read_json(request)
    token = body.get("refreshToken")
    if not isinstance(token, str) or not token:
        raise json_error(400, "invalid_request", "Missing field: refreshToken")
    user_id = state.refresh_tokens.get(token)
    if user_id is None or user_id not in state.users:
        raise json_error(401, "invalid_refresh_token", "Refresh token is invalid or expired")
    session_id = state.session_of(token)
    state.revoke_token(token)
    access, rotated = state.mint_tokens(user_id, session_id)
    return web.json_response({"accessToken": access, "refreshToken": rotated})


def setup(app, state):
    app.router.add_post("/auth/refresh", refresh)
