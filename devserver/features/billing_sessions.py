"""Billing of the assistant's voice sessions.

- POST /voice/session: opens a billing session of the caller and answers {"billingSessionId",
  "clientSecret"}; a balance below the wallet's reserve (billing.py) is 402 {"error":
  "insufficient_funds", "requiredPlanck", "availablePlanck"} (planck as decimal text).
- POST /metering/heartbeat {"sessionId"}: keeps the caller's session alive; an unknown session (or
  another user's) is 404, one that has ended is 410.
- POST /voice/session/{id}/close {"durationSec": integer >= 0}: ends the session with its duration;
  any other body is 400, an unknown session 404. Every close is recorded, a repeated one too, and
  answered 410 once the session has ended.

Control API (tests):
- GET /__test__/billing/voice-sessions?userId=: the sessions opened, oldest first, as {"id",
  "userId", "heartbeats" (epoch seconds of each), "closes" (the "durationSec" of each close call),
  "ended"}.
- POST /__test__/billing/voice-sessions/{id}/end: the server ends the session on its own (the
  balance ran out), so that its heartbeats get 410.

The balance and the reserve are the wallet's: set them with "/__test__/billing/balance" and
"/__test__/billing/reserve".
"""

import time
import uuid

from aiohttp import web

from ..auth import requires_auth, state_of
from ..control import PREFIX
from ..errors import bad_request, json_error, read_json
from .billing import require_funds

KEY = "billing_sessions"


def _data(state):
    return state.data.setdefault(KEY, {"sessions": {}, "order": []})


def _reset(state):
    state.data[KEY] = {"sessions": {}, "order": []}


def _own_session(state, user_id, session_id):
    session = _data(state)["sessions"].get(session_id)
    if session is None or session["userId"] != user_id:
        raise json_error(404, "not_found", "Billing session not found")
    return session


@requires_auth
async def open_session(request):
    state = state_of(request)
    user_id = request["user_id"]
    require_funds(state, user_id, "voice_assistant")
    session_id = "vbs_" + uuid.uuid4().hex[:16]
    data = _data(state)
    data["sessions"][session_id] = {"id": session_id, "userId": user_id, "heartbeats": [], "closes": [],
                                    "ended": False}
    data["order"].append(session_id)
    return web.json_response({"billingSessionId": session_id, "clientSecret": "ek_" + uuid.uuid4().hex})


@requires_auth
async def heartbeat(request):
    body = await read_json(request, required=("sessionId",))
    session_id = body["sessionId"]
    if not isinstance(session_id, str):
        raise bad_request("sessionId must be a string")
    session = _own_session(state_of(request), request["user_id"], session_id)
    if session["ended"]:
        raise json_error(410, "session_closed", "Billing session has ended")
    session["heartbeats"].append(time.time())
    return web.json_response({"ok": True})


@requires_auth
async def close_session(request):
    body = await read_json(request, required=("durationSec",))
    duration = body["durationSec"]
    if not isinstance(duration, int) or isinstance(duration, bool) or duration < 0:
        raise bad_request("durationSec must be a non-negative integer")
    session = _own_session(state_of(request), request["user_id"], request.match_info["session_id"])
    session["closes"].append(duration)
    if len(session["closes"]) > 1:
        raise json_error(410, "session_closed", "Billing session has ended")
    session["ended"] = True
    return web.json_response({"ok": True, "durationSec": duration})


async def list_sessions(request):
    data = _data(state_of(request))
    user_id = request.query.get("userId")
    sessions = [data["sessions"][i] for i in data["order"]]
    return web.json_response([s for s in sessions if user_id is None or s["userId"] == user_id])


async def end_session(request):
    session = _data(state_of(request))["sessions"].get(request.match_info["session_id"])
    if session is None:
        raise json_error(404, "not_found", "Billing session not found")
    session["ended"] = True
    return web.json_response({"ok": True})


def setup(app, state):
    state.on_reset(_reset)
    app.router.add_post("/voice/session", open_session)
    app.router.add_post("/metering/heartbeat", heartbeat)
    app.router.add_post("/voice/session/{session_id}/close", close_session)
    app.router.add_get(PREFIX + "/billing/voice-sessions", list_sessions)
    app.router.add_post(PREFIX + "/billing/voice-sessions/{session_id}/end", end_session)
