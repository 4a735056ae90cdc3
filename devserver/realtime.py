"""The Socket.IO server and its "/messenger" namespace.

A connection is accepted only with a valid access token in ``auth.token``. Each accepted socket
joins the room ``user:<id>`` so that features can emit to one user. Feature modules add their
event handlers with ``@on_messenger(state, "<event>")``, which also journals each event; events
without a handler are journalled too.
"""

import functools

import socketio

MESSENGER = "/messenger"


def user_room(user_id):
    return f"user:{user_id}"


def attach(app, state):
    sio = socketio.AsyncServer(async_mode="aiohttp", cors_allowed_origins="*", logger=False, engineio_logger=False)
    sio.attach(app)
    state.sio = sio

    @sio.on("connect", namespace=MESSENGER)
    async def connect(sid, environ, auth=None):
        refusal = state.take_socket_refusal()
        if refusal is not None:
            state.record("socket", event="connect_refused", reason=refusal)
            raise socketio.exceptions.ConnectionRefusedError(refusal)
        token = auth.get("token") if isinstance(auth, dict) else None
        if not isinstance(token, str) or not token:
            state.record("socket", event="connect_refused", reason="missing token")
            raise socketio.exceptions.ConnectionRefusedError("unauthorized: missing token")
        user_id = state.user_for_access_token(token)
        if user_id is None or user_id not in state.users:
            state.record("socket", event="connect_refused", reason="invalid token")
            raise socketio.exceptions.ConnectionRefusedError("unauthorized: invalid token")
        state.sockets[sid] = user_id
        sio.enter_room(sid, user_room(user_id), namespace=MESSENGER)
        state.record("socket", event="connect", sid=sid, userId=user_id)

    @sio.on("*", namespace=MESSENGER)
    async def unhandled(event, sid, *args):
        state.record("socket", event=event, sid=sid, userId=state.sockets.get(sid), data=list(args), handled=False)

    @sio.on("disconnect", namespace=MESSENGER)
    async def disconnect(sid):
        user_id = state.sockets.pop(sid, None)
        state.record("socket", event="disconnect", sid=sid, userId=user_id)

    return sio


def on_messenger(state, event):
    """Registers an inbound "/messenger" event handler ``handler(sid, user_id, data)``; its return
    value is the acknowledgement. Each event is journalled before the handler runs."""

    def register(handler):
        @functools.wraps(handler)
        async def journalled(sid, data=None):
            user_id = state.sockets.get(sid)
            state.record("socket", event=event, sid=sid, userId=user_id, data=data, handled=True)
            return await handler(sid, user_id, data)

        state.sio.on(event, handler=journalled, namespace=MESSENGER)
        return handler

    return register


async def drop_sockets(state, user_id=None):
    """Disconnects every socket of the namespace, or only those of one user; returns how many."""
    sids = [sid for sid, uid in list(state.sockets.items()) if user_id is None or uid == user_id]
    for sid in sids:
        await state.sio.disconnect(sid, namespace=MESSENGER)
    return len(sids)
