"""Control API for tests, under "/__test__/": scripted answers, delays, forced 401s, socket faults,
the request journal, tokens and a reset to the seeded start."""

from aiohttp import web

from .auth import authenticate, state_of
from .errors import bad_request, json_error, read_json
from .realtime import MESSENGER, drop_sockets, kill_transports, stall_pings, user_room
from .state import ScriptedAnswer

PREFIX = "/__test__"


def _method(body):
    method = str(body.get("method") or "*").upper()
    return method


def _positive_int(body, key, default):
    value = body.get(key, default)
    if not isinstance(value, int) or isinstance(value, bool) or value < 0:
        raise bad_request(f"{key} must be a non-negative integer")
    return value


def _status(answer):
    # aiohttp cannot send a status outside 100-599; refuse it now rather than break the connection later.
    # A dropped connection sends no status, so any number goes there.
    status = _positive_int(answer, "status", 200)
    if not answer.get("drop") and not 100 <= status <= 599:
        raise bad_request("status must be between 100 and 599")
    return status


def _user_id(body, key):
    value = body.get(key)
    if value is not None and (not isinstance(value, str) or not value):
        raise bad_request(f"{key} must be a non-empty string")
    return value


async def reset(request):
    state_of(request).reset()
    return web.json_response({"ok": True})


async def script(request):
    """{"path", "method"?, "answers": [{"status", "body"?, "drop"?, "location"?}]} or one answer
    given inline as {"path", "status", "body"?, "times"?}. Answers are used in order, one per request."""
    state = state_of(request)
    body = await read_json(request, required=("path",))
    answers = body.get("answers")
    if answers is None:
        answers = [{k: body[k] for k in ("status", "body", "drop") if k in body}] * _positive_int(body, "times", 1)
    if not isinstance(answers, list) or not all(isinstance(a, dict) for a in answers):
        raise bad_request("answers must be a list of objects")
    queue = state.scripts.setdefault((_method(body), body["path"]), [])
    for answer in answers:
        location = answer.get("location")
        if location is not None and not isinstance(location, str):
            raise bad_request("location must be a text")
    for answer in answers:
        queue.append(ScriptedAnswer(status=_status(answer), body=answer.get("body"),
                                    drop=bool(answer.get("drop", False)), location=answer.get("location")))
    return web.json_response({"ok": True, "queued": len(queue)})


async def clear_scripts(request):
    state = state_of(request)
    state.scripts.clear()
    state.delays.clear()
    state.forced_401.clear()
    return web.json_response({"ok": True})


async def delay(request):
    """{"path", "method"?, "ms", "times"?, "afterAnswer"?}: hold answers of a path back (every answer
    without "times"); with "afterAnswer" the answer is made at arrival and only its delivery waits."""
    state = state_of(request)
    body = await read_json(request, required=("path",))
    ms = _positive_int(body, "ms", 0)
    times = body.get("times")
    if times is not None:
        times = _positive_int(body, "times", 1)
    key = (_method(body), body["path"])
    if ms == 0 or times == 0:
        state.delays.pop(key, None)
    else:
        state.delays[key] = [ms / 1000.0, times, bool(body.get("afterAnswer", False))]
    return web.json_response({"ok": True})


async def force_401(request):
    """{"path"?, "count"?}: the next `count` token checks (of `path`, or of any path) answer 401."""
    state = state_of(request)
    body = await read_json(request)
    path = body.get("path") or "*"
    count = _positive_int(body, "count", 1)
    if count == 0:
        state.forced_401.pop(path, None)
    else:
        state.forced_401[path] = count
    return web.json_response({"ok": True})


async def sockets(request):
    state = state_of(request)
    return web.json_response({"sockets": [{"sid": sid, "userId": uid} for sid, uid in state.sockets.items()]})


async def sockets_drop(request):
    state = state_of(request)
    body = await read_json(request)
    dropped = await drop_sockets(state, body.get("userId"))
    return web.json_response({"ok": True, "dropped": dropped})


async def sockets_kill(request):
    """{"userId"?}: breaks the connections under the sockets without any goodbye."""
    state = state_of(request)
    body = await read_json(request)
    return web.json_response({"ok": True, "killed": kill_transports(state, _user_id(body, "userId"))})


async def sockets_stall_pings(request):
    """{"userId"?}: the server stops pinging the sockets."""
    state = state_of(request)
    body = await read_json(request)
    return web.json_response({"ok": True, "stalled": stall_pings(state, _user_id(body, "userId"))})


async def sockets_received(request):
    """Per connected socket: its user and every event the server sent it, in order."""
    state = state_of(request)
    user_id = request.query.get("userId")
    return web.json_response({"sockets": [
        {"sid": sid, "userId": uid, "received": state.received.get(sid, [])}
        for sid, uid in state.sockets.items() if user_id is None or uid == user_id]})


async def sockets_refuse(request):
    """{"count", "message"?}: the next `count` connections to "/messenger" are refused."""
    state = state_of(request)
    body = await read_json(request)
    state.socket_refusal.count = _positive_int(body, "count", 1)
    state.socket_refusal.message = str(body.get("message") or "refused by test")
    return web.json_response({"ok": True})


async def sockets_emit(request):
    """{"event", "data"?, "userId"?}: emits a server event on "/messenger" to one user or to all."""
    state = state_of(request)
    body = await read_json(request, required=("event",))
    room = user_room(body["userId"]) if body.get("userId") else None
    await state.sio.emit(body["event"], body.get("data"), room=room, namespace=MESSENGER)
    return web.json_response({"ok": True})


async def journal(request):
    """Entries in arrival order; `?path=` and `?kind=` (http, socket) filter them."""
    state = state_of(request)
    path = request.query.get("path")
    kind = request.query.get("kind")
    entries = [e for e in state.journal
               if (path is None or e.get("path") == path) and (kind is None or e.get("kind") == kind)]
    return web.json_response({"entries": entries})


async def clear_journal(request):
    state_of(request).journal.clear()
    return web.json_response({"ok": True})


async def users(request):
    state = state_of(request)
    body = await read_json(request)
    if _user_id(body, "id") in state.users:
        raise json_error(409, "conflict", "User exists")
    user = state.add_user(**body)
    return web.json_response(state.public_user(user["id"]))


async def tokens(request):
    """{"userId"?, ...user fields}: mints an access and a refresh token, creating the user when no
    existing user id is given."""
    state = state_of(request)
    body = await read_json(request)
    _user_id(body, "id")
    user_id = _user_id(body, "userId")
    body.pop("userId", None)
    if user_id is None:
        user_id = state.add_user(**body)["id"]
    elif user_id not in state.users:
        raise json_error(404, "not_found", "No such user")
    access, refresh = state.mint_tokens(user_id)
    return web.json_response({"userId": user_id, "accessToken": access, "refreshToken": refresh})


async def revoke(request):
    state = state_of(request)
    body = await read_json(request, required=("token",))
    return web.json_response({"ok": True, "revoked": state.revoke_token(body["token"])})


async def whoami(request):
    """The user behind the bearer token, checked like any route that needs a signed-in user."""
    state = state_of(request)
    user_id = authenticate(request)
    return web.json_response({"userId": user_id, "user": state.public_user(user_id)})


async def demo(request):
    return web.json_response(state_of(request).demo)


def setup(app, state):
    app.router.add_post(PREFIX + "/reset", reset)
    app.router.add_post(PREFIX + "/script", script)
    app.router.add_delete(PREFIX + "/script", clear_scripts)
    app.router.add_post(PREFIX + "/delay", delay)
    app.router.add_post(PREFIX + "/force-401", force_401)
    app.router.add_get(PREFIX + "/sockets", sockets)
    app.router.add_post(PREFIX + "/sockets/drop", sockets_drop)
    app.router.add_post(PREFIX + "/sockets/refuse", sockets_refuse)
    app.router.add_post(PREFIX + "/sockets/emit", sockets_emit)
    app.router.add_post(PREFIX + "/sockets/kill", sockets_kill)
    app.router.add_post(PREFIX + "/sockets/stall-pings", sockets_stall_pings)
    app.router.add_get(PREFIX + "/sockets/received", sockets_received)
    app.router.add_get(PREFIX + "/journal", journal)
    app.router.add_delete(PREFIX + "/journal", clear_journal)
    app.router.add_post(PREFIX + "/users", users)
    app.router.add_post(PREFIX + "/tokens", tokens)
    app.router.add_post(PREFIX + "/tokens/revoke", revoke)
    app.router.add_get(PREFIX + "/demo", demo)
    app.router.add_get(PREFIX + "/whoami", whoami)
