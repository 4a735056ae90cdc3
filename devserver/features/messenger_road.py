"""Control of the message road for tests: withhold the acknowledgement or the echo of a user's next
N messages, or echo the next one with a changed text, so that every stage between sending and the
server's copy can be reached against the real "/messenger" namespace.

``POST /__test__/messenger/road`` {"userId", "withholdAck"?: n, "withholdEcho"?: n, "echoText"?: text,
"passFirst"?: n}: the first ``passFirst`` messages take the normal road before the plan applies.
"""

from aiohttp import web

from ..auth import state_of
from ..errors import bad_request, read_json

KEY = "messenger_road"  # user id -> {"withholdAck": n, "withholdEcho": n, "echoText": text or None}


def _plans(state):
    return state.data.setdefault(KEY, {})


def take(state, user_id):
    """What to do with this user's message now: (send the ack?, send the echo?, echo text or None)."""
    plan = _plans(state).get(user_id)
    if not plan:
        return True, True, None
    if plan.get("passFirst", 0) > 0:
        plan["passFirst"] -= 1
        return True, True, None
    ack = plan["withholdAck"] <= 0
    echo = plan["withholdEcho"] <= 0
    plan["withholdAck"] = max(0, plan["withholdAck"] - 1)
    plan["withholdEcho"] = max(0, plan["withholdEcho"] - 1)
    text, plan["echoText"] = plan["echoText"], None
    return ack, echo, text


async def control_road(request):
    state = state_of(request)
    body = await read_json(request)
    user_id = body.get("userId")
    if not isinstance(user_id, str) or not user_id:
        raise bad_request("userId must be a non-empty string")
    counts = {}
    for key in ("withholdAck", "withholdEcho", "passFirst"):
        value = body.get(key, 0)
        if not isinstance(value, int) or isinstance(value, bool) or value < 0:
            raise bad_request(f"{key} must be a non-negative integer")
        counts[key] = value
    echo_text = body.get("echoText")
    if echo_text is not None and not isinstance(echo_text, str):
        raise bad_request("echoText must be a string")
    _plans(state)[user_id] = {**counts, "echoText": echo_text}
    return web.json_response({"ok": True})


def setup(app, state):
    state.on_reset(lambda s: s.data.__setitem__(KEY, {}))
    app.router.add_post("/__test__/messenger/road", control_road)
