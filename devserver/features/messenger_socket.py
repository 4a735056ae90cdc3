"""The "/messenger" namespace's chat and call events, as the real server answers them, over the
conversations and messages of the messenger store (seeded with ``POST /__test__/messenger/seed``).

Every event is checked: a payload that is not an object, a missing or mistyped key, or a
conversation the sender does not belong to gets an "error" event {"message", "event"} back and
changes nothing. The refusal also names the "conversationId" and the "clientTempId" the refused
payload carried as texts, so the sender can mark that very message as not sent.

"call_invite" (without "inviteeId"), "call_answered" and "call_ended" are also the record of the
call (features/call_records.py), which is written before the event is passed on.

A "call_invite" naming an "inviteeId" adds that person to a running call: the inviter must have
joined the call's room (``POST /voice/rooms/{room}/join``) and the invitee must exist, but need not
belong to the conversation (which may be empty, for a public room); the invitee may then enter the
room. Such a person's own "call_answered" and "call_ended" are accepted and told to nobody. A
"call_invite" to a conversation from somebody who has joined the room opens the room to the
conversation's members (features/rooms.py).

A group with admin-only posting on (its "slowMode") takes messages from its owner and admins only:
a member's "message" is refused with the "error" answer whose "message" is ADMIN_ONLY_REFUSAL,
and nothing is stored or told to anyone.

The actions that change what the server keeps ("mark_read", "edit_message", "delete_message",
"react_message", "call_ended") may carry a "clientActionId" chosen by the client. The server then
answers "action_acked" {"clientActionId", "event"} once the action is done, adds the id to its
"error" answer when it refuses, and applies one id only once: a repeat is answered again and
changes nothing. ``GET /__test__/messenger/actions?userId=`` lists the actions each account sent,
in arrival order, with whether they were applied.
"""

from aiohttp import web

from ..auth import state_of
from ..messenger_store import MANAGER_ROLES, install, messenger_store, parse_instant
from ..realtime import MESSENGER, on_messenger, user_room
from ..state import iso_of, utc_now_iso
from . import call_records, messenger_road, rooms

# (user id, clientTempId) -> message id. The client resends a message under the same id after a lost
# ack, a reconnect or a restart; the server keeps one copy per id and answers each resend with the
# first ack, so a message is stored exactly once.
ACKED_KEY = "messenger_socket_acked"
ACTIONS_KEY = "messenger_socket_actions"  # {"done": {(user id, clientActionId): "acked"|"refused"}, "log": [...]}
# What the service answers a member who writes into a group where only admins may post.
ADMIN_ONLY_REFUSAL = "Only admins can post in this group"
ACTION_EVENTS = ("mark_read", "edit_message", "delete_message", "react_message", "call_ended")


class Refused(Exception):
    pass


def _display_name(state, user_id):
    user = state.users.get(user_id) or {}
    name = " ".join(p for p in (user.get("firstName"), user.get("lastName")) if p)
    return name or user.get("username") or user_id


def _text(data, key, required=True):
    value = data.get(key)
    if value is None and not required:
        return None
    if not isinstance(value, str) or (required and not value):
        raise Refused(f"{key} must be a non-empty string")
    return value


def _member_conversation(state, user_id, data):
    if not isinstance(data, dict):
        raise Refused("payload must be an object")
    conversation_id = _text(data, "conversationId")
    store = messenger_store(state)
    conversation = store.conversations.get(conversation_id)
    if conversation is None or not store.is_member(conversation, user_id):
        raise Refused("not a participant of this conversation")
    return conversation


def may_post(state, conversation, user_id):
    """Whether the user may add messages to the conversation (a member of it)."""
    if conversation.get("type") != "GROUP" or not conversation.get("slowMode"):
        return True
    return messenger_store(state).role_of(conversation, user_id) in MANAGER_ROLES


def _call_room(state, room_name):
    return next((r for r in state.data.get("rooms", {}).get("rooms", []) if r["roomName"] == room_name), None)


def _added_to_call(state, user_id, data):
    """Whether the sender was added to the call of data's room from outside its conversation."""
    if not isinstance(data, dict) or not isinstance(data.get("roomName"), str):
        return False
    room = _call_room(state, data["roomName"])
    if room is None or user_id not in room["members"]:
        return False
    conversation = messenger_store(state).conversations.get(data.get("conversationId") or "")
    return conversation is None or not messenger_store(state).is_member(conversation, user_id)


def _find_message(state, conversation, message_id):
    for message in messenger_store(state).messages.get(conversation["id"], []):
        if message["id"] == message_id:
            return message
    raise Refused("no such message")


async def _to_participants(state, conversation, event, payload, skip_user=None):
    """A new message reaches each member under that member's own name for its sender."""
    store = messenger_store(state)
    for participant in list(conversation["members"]):
        if participant != skip_user:
            data = store.message_view(payload, participant) if event == "new_message" else payload
            await state.sio.emit(event, data, room=user_room(participant), namespace=MESSENGER)


def _action_id(event, data):
    """The client's id of a state-changing action, or None (a plain event, or no valid id)."""
    if event not in ACTION_EVENTS or not isinstance(data, dict):
        return None
    value = data.get("clientActionId")
    return value if isinstance(value, str) and value else None


def checked(state, event):
    """Registers a handler that answers a refusal with an "error" event to the sender, and an
    action carrying a client id with "action_acked" (once per id: a repeat is only answered)."""

    def register(handler):
        @on_messenger(state, event)
        async def run(sid, user_id, data):
            action_id = _action_id(event, data)
            actions = state.data[ACTIONS_KEY]
            key = (user_id, action_id)
            repeat = action_id is not None and key in actions["done"]
            if action_id is not None:
                actions["log"].append({"userId": user_id, "event": event, "clientActionId": action_id,
                                       "applied": not repeat})
            if repeat:
                if actions["done"][key] == "acked":
                    await state.sio.emit("action_acked", {"clientActionId": action_id, "event": event}, to=sid,
                                         namespace=MESSENGER)
                else:
                    await state.sio.emit("error", {"message": "refused before", "event": event,
                                                   "clientActionId": action_id}, to=sid, namespace=MESSENGER)
                return
            try:
                await handler(sid, user_id, data)
            except Refused as refusal:
                answer = {"message": str(refusal), "event": event}
                if action_id is not None:
                    actions["done"][key] = "refused"
                    answer["clientActionId"] = action_id
                if isinstance(data, dict):
                    for name in ("conversationId", "clientTempId"):
                        if isinstance(data.get(name), str):
                            answer[name] = data[name]
                await state.sio.emit("error", answer, to=sid, namespace=MESSENGER)
                return
            if action_id is not None:
                actions["done"][key] = "acked"
                await state.sio.emit("action_acked", {"clientActionId": action_id, "event": event}, to=sid,
                                     namespace=MESSENGER)

        return handler

    return register


async def control_actions(request):
    state = state_of(request)
    user_id = request.query.get("userId")
    log = [entry for entry in state.data[ACTIONS_KEY]["log"] if user_id is None or entry["userId"] == user_id]
    return web.json_response({"actions": log})


def setup(app, state):
    install(state)
    state.on_reset(lambda s: s.data.__setitem__(ACKED_KEY, {}))
    state.on_reset(lambda s: s.data.__setitem__(ACTIONS_KEY, {"done": {}, "log": []}))
    app.router.add_get("/__test__/messenger/actions", control_actions)

    @checked(state, "join")
    async def join(sid, user_id, data):
        conversation = _member_conversation(state, user_id, data)
        state.sio.enter_room(sid, "conversation:" + conversation["id"], namespace=MESSENGER)

    @checked(state, "message")
    async def message(sid, user_id, data):
        conversation = _member_conversation(state, user_id, data)
        content = data.get("content")
        if not isinstance(content, str):
            raise Refused("content must be a string")
        if not may_post(state, conversation, user_id):
            raise Refused(ADMIN_ONLY_REFUSAL)
        temp_id = _text(data, "clientTempId", required=False)
        acked = state.data[ACKED_KEY]
        if temp_id is not None and (user_id, temp_id) in acked:
            # A resend of a message the server already has: confirm it again, store nothing.
            await state.sio.emit("message_acked", {"clientTempId": temp_id, "messageId": acked[(user_id, temp_id)]},
                                 to=sid, namespace=MESSENGER)
            return
        fields = {"isDelivered": False, "isRead": False, "isSystem": False, "isEdited": False, "reactions": [],
                  "threadReplyCount": 0}
        if temp_id is not None:
            # Returned in the echo and in pages, so the sending device settles its own copy by id.
            fields["clientTempId"] = temp_id
        # A forward names who first wrote it; kept and echoed as sent.
        for key in ("topicId", "origin", "forwardedFromId", "forwardedFromName"):
            if _text(data, key, required=False) is not None:
                fields[key] = data[key]
        if _text(data, "fileUrl", required=False) is not None:
            for key in ("fileUrl", "fileName", "fileSize", "fileType", "s3Key", "thumbnailSmallUrl",
                        "thumbnailMediumUrl", "thumbnailLargeUrl", "fileRecordId"):
                if data.get(key) is not None:
                    fields[key] = data[key]
        store = messenger_store(state)
        send_ack, send_echo, echo_text = messenger_road.take(state, user_id)
        entry = store.add_message(conversation["id"], user_id, echo_text if echo_text is not None else content,
                                  **fields)
        if temp_id is not None:
            acked[(user_id, temp_id)] = entry["id"]
            if send_ack:
                await state.sio.emit("message_acked", {"clientTempId": temp_id, "messageId": entry["id"]},
                                     to=sid, namespace=MESSENGER)
        if send_echo:
            await _to_participants(state, conversation, "new_message", store.public_message(entry))

    @checked(state, "typing")
    async def typing(sid, user_id, data):
        conversation = _member_conversation(state, user_id, data)
        is_typing = data.get("isTyping")
        if not isinstance(is_typing, bool):
            raise Refused("isTyping must be a boolean")
        payload = {"conversationId": conversation["id"], "userId": user_id,
                   "userName": _display_name(state, user_id), "isTyping": is_typing}
        await _to_participants(state, conversation, "typing", payload, skip_user=user_id)

    @checked(state, "mark_read")
    async def mark_read(sid, user_id, data):
        conversation = _member_conversation(state, user_id, data)
        up_to_text = _text(data, "upToSentAt", required=False)
        up_to = None
        if up_to_text is not None:
            up_to = parse_instant(up_to_text)
            if up_to is None:
                raise Refused("upToSentAt must be an ISO-8601 time with a zone")
        read_ids = []
        for entry in messenger_store(state).messages.get(conversation["id"], []):
            sent_at = parse_instant(entry["sentAt"])
            if entry["senderId"] != user_id and not entry.get("isRead") and (
                    up_to is None or (sent_at is not None and sent_at <= up_to)):
                entry["isRead"] = True
                read_ids.append(entry["id"])
        # The cursor is the time the reader saw up to, not the time the report arrived.
        cursor = messenger_store(state).mark_read(conversation["id"], user_id,
                                                  iso_of(up_to) if up_to is not None else utc_now_iso())
        if read_ids:
            await _to_participants(state, conversation, "messages_read",
                                   {"conversationId": conversation["id"], "messageIds": read_ids}, skip_user=user_id)
        await _to_participants(state, conversation, "conversation_read",
                               {"conversationId": conversation["id"], "userId": user_id, "lastReadAt": cursor})

    @checked(state, "edit_message")
    async def edit_message(sid, user_id, data):
        conversation = _member_conversation(state, user_id, data)
        entry = _find_message(state, conversation, _text(data, "messageId"))
        content = data.get("content")
        if not isinstance(content, str):
            raise Refused("content must be a string")
        if entry["senderId"] != user_id:
            raise Refused("only the sender may edit a message")
        entry.update(content=content, isEdited=True)
        await _to_participants(state, conversation, "message_updated",
                               {"id": entry["id"], "conversationId": conversation["id"], "content": content,
                                "isEdited": True})

    @checked(state, "delete_message")
    async def delete_message(sid, user_id, data):
        conversation = _member_conversation(state, user_id, data)
        entry = _find_message(state, conversation, _text(data, "messageId"))
        scope = data.get("scope")
        if scope not in ("all", "self"):
            raise Refused('scope must be "all" or "self"')
        payload = {"messageId": entry["id"], "conversationId": conversation["id"]}
        if scope == "self":
            entry.setdefault("hiddenFor", []).append(user_id)
            await state.sio.emit("message_deleted", payload, room=user_room(user_id), namespace=MESSENGER)
            return
        if entry["senderId"] != user_id:
            raise Refused("only the sender may delete a message for everyone")
        messenger_store(state).messages[conversation["id"]].remove(entry)
        await _to_participants(state, conversation, "message_deleted", payload)

    @checked(state, "react_message")
    async def react_message(sid, user_id, data):
        conversation = _member_conversation(state, user_id, data)
        entry = _find_message(state, conversation, _text(data, "messageId"))
        emoji = _text(data, "emoji")
        entry.setdefault("reactions", [])
        mine = {"emoji": emoji, "userId": user_id}
        # The same reaction again takes it back.
        if mine in entry["reactions"]:
            entry["reactions"].remove(mine)
        else:
            entry["reactions"].append(mine)
        await _to_participants(state, conversation, "message_reaction_updated",
                               {"messageId": entry["id"], "conversationId": conversation["id"],
                                "reactions": list(entry["reactions"])})

    @checked(state, "call_invite")
    async def call_invite(sid, user_id, data):
        if isinstance(data, dict) and data.get("inviteeId") is not None:
            await _invite_into_call(sid, user_id, data)
            return
        conversation = _member_conversation(state, user_id, data)
        room_name = _text(data, "roomName")
        rooms.open_to_conversation(state, room_name, conversation["id"], user_id)
        user = state.users.get(user_id) or {}
        payload = {"conversationId": conversation["id"], "roomName": room_name, "fromUserId": user_id,
                   "fromUserName": _display_name(state, user_id), "fromUserAvatar": user.get("avatarUrl")}
        call_records.invited(state, conversation, room_name, user_id)
        await _to_participants(state, conversation, "call_invite", payload, skip_user=user_id)

    async def _invite_into_call(sid, user_id, data):
        # Adding a person to a running call: the invitee is usually outside the conversation (and a
        # public room has none), so what counts is that the inviter has joined the call's room and
        # that the invitee exists.
        room_name = _text(data, "roomName")
        invitee = _text(data, "inviteeId")
        conversation_id = _text(data, "conversationId", required=False) or ""
        room = _call_room(state, room_name)
        if room is None or user_id not in room["members"]:
            raise Refused("not a participant of this call")
        if invitee not in state.users:
            raise Refused("no such user")
        if conversation_id:
            conversation = messenger_store(state).conversations.get(conversation_id)
            if conversation is None or not messenger_store(state).is_member(conversation, user_id):
                raise Refused("not a participant of this conversation")
        rooms.invite_into(state, room_name, invitee)
        user = state.users.get(user_id) or {}
        payload = {"conversationId": conversation_id, "roomName": room_name, "fromUserId": user_id,
                   "fromUserName": _display_name(state, user_id), "fromUserAvatar": user.get("avatarUrl")}
        await state.sio.emit("call_invite", payload, room=user_room(invitee), namespace=MESSENGER)

    def relay_call(event):
        @checked(state, event)
        async def relay(sid, user_id, data):
            if _added_to_call(state, user_id, data):
                return  # nobody of the conversation hears from a person added to its call
            conversation = _member_conversation(state, user_id, data)
            room_name = _text(data, "roomName")
            # The call's trace is written before anybody hears of its end, so whoever refreshes on
            # the relay reads it.
            if event == "call_answered":
                call_records.answered(state, conversation["id"], room_name, user_id)
            else:
                await call_records.ended(state, conversation["id"], room_name, user_id)
            payload = {"conversationId": conversation["id"], "roomName": room_name, "userId": user_id}
            await _to_participants(state, conversation, event, payload, skip_user=user_id)

    relay_call("call_answered")
    relay_call("call_ended")
