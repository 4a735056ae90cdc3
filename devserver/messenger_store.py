"""The messenger's conversations and messages, shared by the REST endpoints and the "/messenger"
namespace events. ``messenger_store(state)`` gives the one store of a server; a reset of the
server empties it.

Conversations hold their members with a role each ("OWNER", "ADMIN", "MEMBER"; channel readers
are "SUBSCRIBER"). Messages are kept per conversation, oldest first, and carry a server-wide
sequence number, which is the cursor of the catch-up call.
"""

import itertools
import uuid
from datetime import datetime, timedelta, timezone

from .state import iso_of, utc_now_iso

KEY = "messenger"
CONVERSATION_TYPES = ("DIRECT", "GROUP", "SAVED", "CHANNEL", "AI_ANALYST", "AI_OUTBOUND", "AI_INFORMER")
# The assistant's text thread: a conversation of the store that no conversation list shows.
ASSISTANT_THREAD = "AI_ASSISTANT"
UNLISTED_TYPES = (ASSISTANT_THREAD,)
MANAGER_ROLES = ("OWNER", "ADMIN")


def messenger_store(state):
    return state.data[KEY]


def parse_instant(text):
    """An ISO-8601 time with a zone as an aware UTC datetime; None for anything else."""
    if not isinstance(text, str):
        return None
    try:
        value = datetime.fromisoformat(text.replace("Z", "+00:00"))
    except ValueError:
        return None
    return value.astimezone(timezone.utc) if value.tzinfo else None


def install(state):
    """Registers the store's reset hook once per server (both messenger modules call this)."""
    if getattr(state, "_messenger_store_installed", False):
        return
    state._messenger_store_installed = True
    state.on_reset(lambda s: s.data.__setitem__(KEY, MessengerStore(s)))


class MessengerStore:
    def __init__(self, state):
        self.state = state
        self.conversations = {}   # id -> conversation dict
        self.messages = {}        # conversation id -> [message dict], oldest first
        self.read_marks = {}      # (conversation id, user id) -> ISO time
        self.contact_requests = {}  # id -> record
        self.contacts = set()     # frozenset({a, b})
        self._seq = itertools.count(1)

    # ---- conversations ---------------------------------------------------------------------

    def add_conversation(self, type="DIRECT", members=None, conversation_id=None, **fields):
        """`members` maps user id -> role. Other fields (name, description, avatarUrl, slowMode,
        topicsEnabled, autoDeleteDays, activeCallRoomName) are stored as given."""
        conversation = {
            "id": conversation_id or str(uuid.uuid4()),
            "type": type,
            "members": {},            # user id -> {"role", "joinedAt", "id"}
            "mutes": {},              # user id -> ISO end or None (until unmuted)
            "createdAt": utc_now_iso(),
            "slowMode": False,
            "topicsEnabled": False,
            "autoDeleteDays": None,
        }
        conversation.update(fields)
        for user_id, role in (members or {}).items():
            self.add_member(conversation, user_id, role)
        self.conversations[conversation["id"]] = conversation
        self.messages.setdefault(conversation["id"], [])
        return conversation

    def add_member(self, conversation, user_id, role):
        conversation["members"][user_id] = {"id": str(uuid.uuid4()), "role": role, "joinedAt": utc_now_iso()}

    def is_member(self, conversation, user_id):
        return user_id in conversation["members"]

    def role_of(self, conversation, user_id):
        member = conversation["members"].get(user_id)
        return member["role"] if member else None

    def conversations_of(self, user_id):
        return [c for c in self.conversations.values() if self.is_member(c, user_id)]

    def listed_conversations_of(self, user_id):
        """The user's conversations as the conversation list gets them: the assistant's thread is
        the assistant screen's own and is never listed (its messages and history stay reachable by
        its id)."""
        return [c for c in self.conversations_of(user_id) if c["type"] not in UNLISTED_TYPES]

    def direct_between(self, a, b):
        for c in self.conversations.values():
            if c["type"] == "DIRECT" and set(c["members"]) == {a, b}:
                return c
        return None

    def saved_of(self, user_id):
        for c in self.conversations.values():
            if c["type"] == "SAVED" and list(c["members"]) == [user_id]:
                return c
        return None

    # ---- messages --------------------------------------------------------------------------

    def add_message(self, conversation_id, sender_id, content, **fields):
        """Appends a message; `fields` may carry sentAt, file fields, topicId, metadata, isSystem..."""
        message = {
            "id": str(uuid.uuid4()),
            "conversationId": conversation_id,
            "senderId": sender_id,
            "content": content,
            "sentAt": utc_now_iso(),
        }
        sender = self.state.users.get(sender_id)
        if sender:
            name = " ".join(p for p in (sender.get("firstName"), sender.get("lastName")) if p)
            message["senderName"] = name or sender.get("username")
        message.update(fields)
        message["_seq"] = next(self._seq)
        self.messages.setdefault(conversation_id, []).append(message)
        return message

    @staticmethod
    def public_message(message):
        return {k: v for k, v in message.items() if not k.startswith("_")}

    def message_view(self, message, viewer):
        """The message as the viewer sees it: without the store's own keys, and with the viewer's
        alias for the sender in place of the sender's name."""
        view = self.public_message(message)
        alias = self.alias_of(viewer, message.get("senderId"))
        if alias:
            view["senderName"] = alias
        return view

    def unread_of(self, conversation, user_id):
        mark = self.read_marks.get((conversation["id"], user_id))
        return sum(1 for m in self.messages.get(conversation["id"], [])
                   if m["senderId"] != user_id and (mark is None or m["sentAt"] > mark))

    def mark_read(self, conversation_id, user_id, at=None):
        """Sets the user's read cursor to ``at`` (ISO text, now when none); answers it."""
        self.read_marks[(conversation_id, user_id)] = at or utc_now_iso()
        return self.read_marks[(conversation_id, user_id)]

    # ---- views -----------------------------------------------------------------------------

    def alias_of(self, viewer, target):
        """The viewer's own name for the target user (features/peer_profile.py keeps them), or None:
        the viewer sees it in place of the target's name in every conversation view."""
        aliases = self.state.data.get("peer_profile", {}).get("aliases", {})
        return aliases.get(viewer, {}).get(target)

    def conversation_view(self, conversation, user_id):
        """The conversation as the user sees it (the client's conversation object)."""
        members = conversation["members"]
        messages = self.messages.get(conversation["id"], [])
        last = messages[-1] if messages else None
        view = {
            "id": conversation["id"],
            "participantIds": list(members),
            "type": conversation["type"],
            "name": conversation.get("name"),
            "avatarUrl": conversation.get("avatarUrl"),
            "description": conversation.get("description"),
            "participantCount": len(members),
            "myRole": self.role_of(conversation, user_id),
            "lastMessageContent": last["content"] if last else None,
            "lastMessageAt": last["sentAt"] if last else None,
            "lastMessageSenderId": last["senderId"] if last else None,
            "lastMessageSenderName": self.message_view(last, user_id).get("senderName") if last else None,
            "lastMessageIsSystem": bool(last.get("isSystem")) if last else False,
            "unreadCount": self.unread_of(conversation, user_id),
            "slowMode": conversation.get("slowMode", False),
            "topicsEnabled": conversation.get("topicsEnabled", False),
            "autoDeleteDays": conversation.get("autoDeleteDays"),
            "activeCallRoomName": conversation.get("activeCallRoomName"),
        }
        mute = conversation["mutes"].get(user_id, False)
        view["isMuted"] = mute is not False
        view["mutedUntil"] = mute if isinstance(mute, str) else None
        if conversation["type"] == "CHANNEL":
            view["subscribersCount"] = len(members)
            view["isSubscribed"] = user_id in members
        if conversation["type"] == "DIRECT":
            other = next((u for u in members if u != user_id), None)
            user = self.state.users.get(other) if other else None
            if user:
                name = " ".join(p for p in (user.get("firstName"), user.get("lastName")) if p)
                name = self.alias_of(user_id, other) or name
                view.update(otherUserId=other, otherUserName=name or user.get("username"),
                            otherUserAvatar=user.get("avatarUrl"), otherUserStatus=user.get("status", "offline"),
                            otherUserLastSeen=user.get("lastSeen"))
        return view

    def member_view(self, conversation, user_id):
        member = conversation["members"][user_id]
        user = self.state.users.get(user_id, {})
        return {"id": member["id"], "userId": user_id, "role": member["role"],
                "firstName": user.get("firstName"), "lastName": user.get("lastName"),
                "username": user.get("username"), "avatarUrl": user.get("avatarUrl"),
                "joinedAt": member["joinedAt"]}

    def channel_view(self, channel, user_id, details=False):
        view = {"id": channel["id"], "name": channel.get("name"), "description": channel.get("description"),
                "avatarUrl": channel.get("avatarUrl"), "subscribersCount": len(channel["members"]),
                "isSubscribed": user_id in channel["members"]}
        if details:
            view["myRole"] = self.role_of(channel, user_id)
        return view

    # ---- mute ------------------------------------------------------------------------------

    def mute(self, conversation, user_id, minutes=None):
        until = iso_of(datetime.now(timezone.utc) + timedelta(minutes=minutes)) if minutes else None
        conversation["mutes"][user_id] = until
        return until

    def unmute(self, conversation, user_id):
        conversation["mutes"].pop(user_id, None)
