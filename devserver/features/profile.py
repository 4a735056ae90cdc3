"""The signed-in user's own profile, as far as account access needs it.

- GET /profile: the user (without secrets) with "newDeviceApproval" (false unless switched on);
  "username" is left out when the user has none; "availableBots": {"informer"} (see messenger_home).
- PUT /profile {fields}: changes the given fields and answers the profile. Known fields:
  "newDeviceApproval" (a boolean; true makes a sign-in on an unfamiliar device wait for approval,
  see device_approval), "firstName", "lastName" (texts). Anything else, or a value of another type,
  is 400 and changes nothing.
"""

from aiohttp import web

from ..auth import requires_auth, state_of
from ..errors import bad_request, read_json

_FIELDS = {"newDeviceApproval": bool, "firstName": str, "lastName": str}
INFORMER_KEY = "profile_informer"  # user ids offered the informer bot


def profile_of(state, user_id):
    profile = state.public_user(user_id)
    profile["newDeviceApproval"] = bool(profile.get("newDeviceApproval", False))
    if not profile.get("username"):
        profile.pop("username", None)
    profile["availableBots"] = {"informer": user_id in state.data.get(INFORMER_KEY, ())}
    return profile


@requires_auth
async def get_profile(request):
    return web.json_response(profile_of(state_of(request), request["user_id"]))


@requires_auth
async def put_profile(request):
    state = state_of(request)
    body = await read_json(request)
    for key, value in body.items():
        wanted = _FIELDS.get(key)
        if wanted is None:
            raise bad_request(f"Unknown field: {key}")
        if not isinstance(value, wanted):
            raise bad_request(f"{key} must be a {'boolean' if wanted is bool else 'string'}")
    state.users[request["user_id"]].update(body)
    return web.json_response(profile_of(state, request["user_id"]))


def setup(app, state):
    app.router.add_get("/profile", get_profile)
    app.router.add_put("/profile", put_profile)
