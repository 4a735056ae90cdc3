"""Builds the aiohttp application: middlewares for the journal and scripted faults, JSON errors,
the Socket.IO server, the control API and every feature module."""

import asyncio
import json
import logging
import time

from aiohttp import web

from . import control, realtime
from .auth import STATE_KEY
from .errors import error_body
from .features import FEATURES
from .state import ScriptedAnswer, State

log = logging.getLogger("devserver")

# Paths outside the fault machinery: the control API itself and the Socket.IO transport.
_UNSCRIPTED_PREFIXES = (control.PREFIX + "/", "/socket.io/")
_MAX_JOURNAL_BODY = 64 * 1024


def _journal_body(raw, content_type):
    if not raw:
        return None
    if "json" in content_type:
        try:
            return json.loads(raw)
        except ValueError:
            pass
    if content_type.startswith("multipart/") or len(raw) > _MAX_JOURNAL_BODY:
        return {"bytes": len(raw)}
    return raw.decode("utf-8", errors="replace")


async def _answer_scripted(request, answer: ScriptedAnswer):
    if answer.drop:
        # Look like a connection that broke: no status line, no body.
        if request.transport is not None:
            request.transport.abort()
        raise asyncio.CancelledError()
    headers = {"Location": answer.location} if answer.location else None
    if answer.body is None:
        return web.Response(status=answer.status, headers=headers)
    if isinstance(answer.body, str):
        return web.Response(status=answer.status, text=answer.body, content_type="text/plain", headers=headers)
    return web.json_response(answer.body, status=answer.status, headers=headers)


@web.middleware
async def faults_middleware(request, handler):
    if request.path.startswith(_UNSCRIPTED_PREFIXES):
        return await handler(request)
    state = request.app[STATE_KEY]
    raw = await request.read() if request.can_read_body else b""
    body = _journal_body(raw, request.content_type)
    entry = state.record("http", method=request.method, path=request.path, query=request.query_string,
                         headers=dict(request.headers), body=body)
    # The path and query as they came on the wire, before any decoding.
    entry["rawPath"] = request.raw_path
    if isinstance(body, dict):
        # The JSON object's keys in the order they were sent (the decoded body loses it on the way out).
        entry["keys"] = list(body.keys())
    try:
        seconds, after_answer = state.take_delay(request.method, request.path)
        if seconds and not after_answer:
            generation = state.generation
            await asyncio.sleep(seconds)
            if state.generation != generation:
                # The server was reset while this answer was held back: the request belongs to a
                # finished test, and must not take an answer scripted for the next one nor act on
                # its fresh data. Its connection breaks as a dropped answer's does.
                if request.transport is not None:
                    request.transport.abort()
                raise asyncio.CancelledError()
        answer = state.take_scripted_answer(request.method, request.path)
        if answer is not None:
            response = await _answer_scripted(request, answer)
        else:
            response = await handler(request)
        if seconds and after_answer:
            # The answer reflects the data at arrival; only its delivery waits.
            await asyncio.sleep(seconds)
        return response
    finally:
        # With "epoch", the span the request was open: how many overlapped is read from the journal.
        entry["answeredEpoch"] = time.time()


@web.middleware
async def json_errors_middleware(request, handler):
    """Every error answer carries a JSON body, also aiohttp's own 404 and 405."""
    try:
        return await handler(request)
    except web.HTTPException as error:
        if error.content_type == "application/json" or error.status < 400:
            raise
        return web.json_response(error_body(error.status, message=error.reason), status=error.status)
    except (asyncio.CancelledError, ConnectionError):
        raise
    except Exception:
        log.exception("handler failed: %s %s", request.method, request.path)
        return web.json_response(error_body(500, message="Internal server error"), status=500)


def create_app(seed=None):
    state = State(seed=seed)
    app = web.Application(middlewares=[json_errors_middleware, faults_middleware], client_max_size=64 * 1024 * 1024)
    app[STATE_KEY] = state
    state.reset()
    realtime.attach(app, state)
    control.setup(app, state)
    for feature in FEATURES:
        feature.setup(app, state)
    return app
