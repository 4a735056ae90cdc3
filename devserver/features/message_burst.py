"""A burst of incoming messages for load tests: the messages of one sender, stored like any other and
sent to one user as "new_message" events at a fixed rate, so that a client can be measured under a
stream it does not control.

``POST /__test__/messenger/burst`` {"userId", "conversationId", "senderId", "count": n, "perSecond": r,
"content"?: text}: answers when the last event is out, with {"count", "firstEmitAt", "lastEmitAt"}
(seconds since the epoch, this machine's clock). The sender and the user must both be members.
"""

import asyncio
import time

from aiohttp import web

from ..auth import state_of
from ..errors import bad_request, read_json
from ..messenger_store import messenger_store
from ..realtime import MESSENGER, user_room

MAX_COUNT = 100_000


def _text(body, key):
    value = body.get(key)
    if not isinstance(value, str) or not value:
        raise bad_request(f"{key} must be a non-empty string")
    return value


def _number(body, key, low, high):
    value = body.get(key)
    if not isinstance(value, (int, float)) or isinstance(value, bool) or not low <= value <= high:
        raise bad_request(f"{key} must be a number from {low} to {high}")
    return value


async def control_burst(request):
    state = state_of(request)
    body = await read_json(request)
    user_id = _text(body, "userId")
    conversation_id = _text(body, "conversationId")
    sender_id = _text(body, "senderId")
    count = int(_number(body, "count", 1, MAX_COUNT))
    per_second = float(_number(body, "perSecond", 1, 1_000_000))
    content = body.get("content", "burst")
    if not isinstance(content, str):
        raise bad_request("content must be a string")
    store = messenger_store(state)
    conversation = store.conversations.get(conversation_id)
    if conversation is None:
        raise bad_request("no such conversation")
    for member in (user_id, sender_id):
        if member not in conversation["members"]:
            raise bad_request(f"{member} is not a member of the conversation")

    loop = asyncio.get_running_loop()
    start = loop.time()
    first_at = last_at = None
    for i in range(count):
        wait = start + i / per_second - loop.time()
        if wait > 0:
            await asyncio.sleep(wait)
        entry = store.add_message(conversation_id, sender_id, f"{content} {i + 1}", isDelivered=False, isRead=False,
                                  isSystem=False, isEdited=False, reactions=[], threadReplyCount=0)
        await state.sio.emit("new_message", store.public_message(entry), room=user_room(user_id),
                             namespace=MESSENGER)
        last_at = time.time()
        if first_at is None:
            first_at = last_at
    return web.json_response({"count": count, "firstEmitAt": first_at, "lastEmitAt": last_at})


def setup(app, state):
    app.router.add_post("/__test__/messenger/burst", control_burst)
