"""The devices each account trusts, and what a sign-in records of the device that sent it.

Shared by device approval (which trusts a device when its sign-in hands out tokens and asks the
trusted ones to approve a new one) and the sessions and devices lists (which show and revoke them).
Device approval owns the reset: it clears the trust of every account when the server is reset.
"""

KEY = "trusted_devices"
DEVICE_HEADER = "X-Device-Id"


def device_of(request):
    """The sending device's id (its X-Device-Id header), or "" when it sent none."""
    return (request.headers.get(DEVICE_HEADER) or "").strip()


def sign_in_details(request):
    """What a new session records of the request that signed in."""
    return {
        "device": request.headers.get("User-Agent") or None,
        "ip": request.remote,
        "device_id": device_of(request) or None,
    }


def forget_all(state):
    state.data[KEY] = {}  # user id -> {device id}


def trusted_of(state, user_id):
    """The set of device ids the user's account trusts (live: changes to it are kept)."""
    return state.data.setdefault(KEY, {}).setdefault(user_id, set())
