"""Bearer-token checks shared by every route that needs a signed-in user."""

import functools

from .errors import json_error

STATE_KEY = "devserver_state"


def state_of(request):
    return request.app[STATE_KEY]


def bearer_token(request):
    header = request.headers.get("Authorization", "")
    scheme, _, token = header.partition(" ")
    if scheme.lower() != "bearer" or not token.strip():
        return None
    return token.strip()


def authenticate(request):
    """The user id behind the request's bearer token; raises a 401 answer otherwise.

    A test can force the next N checks of a path (or of any path) to fail with
    ``/__test__/force-401``, which looks to the client like an expired access token.
    """
    state = state_of(request)
    if state.take_forced_401(request.path):
        raise json_error(401, "token_expired", "Access token expired")
    token = bearer_token(request)
    if token is None:
        raise json_error(401, "unauthorized", "Missing bearer token")
    user_id = state.user_for_access_token(token)
    if user_id is None or user_id not in state.users:
        raise json_error(401, "invalid_token", "Invalid or expired access token")
    request["user_id"] = user_id
    return user_id


def requires_auth(handler):
    """Decorator for handlers that need a signed-in user; the user id is in request["user_id"]."""

    @functools.wraps(handler)
    async def wrapper(request):
        authenticate(request)
        return await handler(request)

    return wrapper
