"""The Socket.IO server and its "/messenger" namespace.

A connection is accepted only with a valid access token in ``auth.token``. Each accepted socket
joins the room ``user:<id>`` so that features can emit to one user. Feature modules add their
event handlers with ``@on_messenger(state, "<event>")``, which also journals each event; events
without a handler are journalled too.
"""

import asyncio
import copy
import functools

import engineio.packet
import socketio
import socketio.packet

MESSENGER = "/messenger"


def _keys(data):
    """The keys of an event's object payload in the order they arrived (JSON readers elsewhere may
    sort them)."""
    return list(data.keys()) if isinstance(data, dict) else None


def user_room(user_id):
    return f"user:{user_id}"


class _TrackedWebSocket:
    """Wraps the Engine.IO WebSocket driver so that a test can break one connection's transport."""

    def __init__(self, driver, transports):
        self._driver = driver
        self._transports = transports

    def __call__(self, handler):
        ws = self._driver(handler)
        eio_socket = getattr(handler, "__self__", None)
        if eio_socket is not None:
            self._transports[eio_socket.sid] = ws
        return ws


def _track_sent_events(sio, state):
    """Keeps, per "/messenger" socket, every event the server sends it (name and argument)."""
    original = sio._send_packet

    async def send_packet(eio_sid, pkt):
        if pkt.packet_type == socketio.packet.EVENT and pkt.namespace == MESSENGER and isinstance(pkt.data, list):
            sid = sio.manager.sid_from_eio_sid(eio_sid, MESSENGER)
            if sid is not None:
                args = pkt.data[1:]
                state.received.setdefault(sid, []).append(
                    {"event": pkt.data[0], "data": copy.deepcopy(args[0]) if args else None})
        return await original(eio_sid, pkt)

    sio._send_packet = send_packet


def attach(app, state):
    sio = socketio.AsyncServer(async_mode="aiohttp", cors_allowed_origins="*", logger=False, engineio_logger=False)
    sio.attach(app)
    state.sio = sio
    state.transports = {}
    sio.eio._async = dict(sio.eio._async, websocket=_TrackedWebSocket(sio.eio._async["websocket"], state.transports))
    _track_sent_events(sio, state)
    state.on_session_end(lambda session_id: _close_session_sockets(state, session_id))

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
        state.socket_sessions[sid] = state.session_of(token)
        sio.enter_room(sid, user_room(user_id), namespace=MESSENGER)
        # The handshake as sent, so a test can check that a client sends exactly {"token": ...}.
        state.record("socket", event="connect", sid=sid, userId=user_id, auth=auth)

    @sio.on("*", namespace=MESSENGER)
    async def unhandled(event, sid, *args):
        state.record("socket", event=event, sid=sid, userId=state.sockets.get(sid), data=list(args), handled=False,
                     keys=_keys(args[0] if args else None))

    @sio.on("disconnect", namespace=MESSENGER)
    async def disconnect(sid):
        user_id = state.sockets.pop(sid, None)
        state.socket_sessions.pop(sid, None)
        if user_id is None:
            return  # already gone: the server reports a goodbye and the closed transport both
        state.transports.pop(sio.manager.eio_sid_from_sid(sid, MESSENGER), None)
        state.record("socket", event="disconnect", sid=sid, userId=user_id)

    return sio


def _close_session_sockets(state, session_id):
    """A session that ends elsewhere (another device ended it, its trusted device was revoked, it
    signed out) loses its realtime connections at once, as a server disconnect: a revoked session
    must not go on receiving the account's events until its next request."""
    sids = [sid for sid, owner in list(state.socket_sessions.items()) if owner == session_id]
    for sid in sids:
        state.socket_sessions.pop(sid, None)
        state.record("socket", event="session_ended", sid=sid, userId=state.sockets.get(sid))
        asyncio.get_event_loop().create_task(state.sio.disconnect(sid, namespace=MESSENGER))


def on_messenger(state, event):
    """Registers an inbound "/messenger" event handler ``handler(sid, user_id, data)``; its return
    value is the acknowledgement. Each event is journalled before the handler runs."""

    def register(handler):
        @functools.wraps(handler)
        async def journalled(sid, data=None):
            user_id = state.sockets.get(sid)
            state.record("socket", event=event, sid=sid, userId=user_id, data=data, handled=True, keys=_keys(data))
            return await handler(sid, user_id, data)

        state.sio.on(event, handler=journalled, namespace=MESSENGER)
        return handler

    return register


async def drop_sockets(state, user_id=None):
    """Disconnects every socket of the namespace, or only those of one user; returns how many."""
    sids = _sids_of(state, user_id)
    for sid in sids:
        await state.sio.disconnect(sid, namespace=MESSENGER)
    return len(sids)


def _sids_of(state, user_id=None):
    return [sid for sid, uid in list(state.sockets.items()) if user_id is None or uid == user_id]


def kill_transports(state, user_id=None):
    """Breaks the TCP connection under each socket (of one user): no Socket.IO or Engine.IO
    goodbye, no WebSocket close frame; returns how many."""
    killed = 0
    for sid in _sids_of(state, user_id):
        ws = state.transports.get(state.sio.manager.eio_sid_from_sid(sid, MESSENGER))
        request = ws.environ.get("aiohttp.request") if ws is not None and hasattr(ws, "environ") else None
        if request is not None and request.transport is not None:
            request.transport.abort()
            killed += 1
    return killed


def stall_pings(state, user_id=None):
    """The server stops pinging each socket (of one user), so its client sees a ping time-out;
    returns how many."""
    stalled = 0
    for sid in _sids_of(state, user_id):
        eio_socket = state.sio.eio.sockets.get(state.sio.manager.eio_sid_from_sid(sid, MESSENGER))
        if eio_socket is None:
            continue
        original = eio_socket.send

        async def send(pkt, original=original):
            if pkt.packet_type != engineio.packet.PING:
                await original(pkt)

        eio_socket.send = send
        stalled += 1
    return stalled
