"""A crowded messenger home for load measurements: thousands of conversations of one user, made in one
call, each with people who exist (names, pictures) and a last message of an everyday length, so the
list answer has the size and shape of a busy account's.

``POST /__test__/messenger/crowd`` {"userId", "count": n, "groupEvery"?: k, "groupSize"?: m}: adds n
conversations of the user (every k-th a group of m members, 4 and 24 unless given, made of the
people of earlier chats; the rest direct chats with a new person each), every one with two messages, the newest from the other side and
unread; answers {"conversationIds", "peerIds"} in creation order (a direct chat's peer, or a group's
first other member). The user must exist.
"""

from datetime import datetime, timedelta, timezone

from aiohttp import web

from ..auth import state_of
from ..errors import bad_request, read_json
from ..messenger_store import messenger_store
from ..state import iso_of

MAX_COUNT = 50_000

_FIRST = ["Anna", "Boris", "Vera", "Gleb", "Dina", "Egor", "Zoya", "Ilya", "Kira", "Lev", "Maya", "Nikita"]
_LAST = ["Ivanova", "Petrov", "Sokolova", "Morozov", "Volkova", "Lebedev", "Kozlova", "Novikov"]
_TEXTS = [
    "Thanks, I have looked at the draft and left a few comments on the budget part; the rest reads well.",
    "Are we still on for tomorrow at ten? I can bring the printed plans and the samples from the supplier.",
    "The delivery was moved to Thursday because of the holidays, so the installation starts a day later. "
    "I told the team and updated the shared calendar; nothing else changes for now.",
    "ok",
    "Here is the link to the recording of the call: https://zorva.test/recordings/weekly-sync",
]


def _number(body, key, default, low, high):
    value = body.get(key, default)
    if not isinstance(value, int) or isinstance(value, bool) or not low <= value <= high:
        raise bad_request(f"{key} must be a whole number from {low} to {high}")
    return value


async def control_crowd(request):
    state = state_of(request)
    body = await read_json(request)
    user_id = body.get("userId")
    if not isinstance(user_id, str) or user_id not in state.users:
        raise bad_request("userId must name a user")
    count = _number(body, "count", None, 1, MAX_COUNT)
    group_every = _number(body, "groupEvery", 4, 0, MAX_COUNT)
    group_size = _number(body, "groupSize", 24, 3, 1000)
    store = messenger_store(state)
    start = datetime.now(timezone.utc) - timedelta(days=30)
    conversation_ids, peer_ids, pool = [], [], []
    for i in range(count):
        group = group_every > 0 and i % group_every == group_every - 1
        if group and len(pool) >= group_size - 1:
            # The people of earlier chats, as in a real account.
            people = [pool[(i * 7 + j) % len(pool)] for j in range(group_size - 1)]
            people = list(dict.fromkeys(people))
        else:
            people = []
            for j in range(group_size - 1 if group else 1):
                person = state.add_user(firstName=_FIRST[(i + j) % len(_FIRST)],
                                        lastName=_LAST[(i * 3 + j) % len(_LAST)],
                                        avatarUrl=f"https://zorva.test/avatars/crowd-{i}-{j}.png")
                people.append(person["id"])
            pool.extend(people)
        members = {user_id: "OWNER" if group else "MEMBER"}
        members.update({p: "MEMBER" for p in people})
        fields = {"name": f"Project team {i}", "description": "Plans, files and the weekly call",
                  "avatarUrl": f"https://zorva.test/avatars/crowd-group-{i}.png"} if group else {}
        conversation = store.add_conversation("GROUP" if group else "DIRECT", members, **fields)
        # Oldest first, a minute apart, so the list order is the creation order reversed.
        at = start + timedelta(minutes=i)
        store.add_message(conversation["id"], user_id, _TEXTS[(i + 1) % len(_TEXTS)], sentAt=iso_of(at))
        store.add_message(conversation["id"], people[0], _TEXTS[i % len(_TEXTS)],
                          sentAt=iso_of(at + timedelta(seconds=30)))
        conversation_ids.append(conversation["id"])
        peer_ids.append(people[0])
    return web.json_response({"conversationIds": conversation_ids, "peerIds": peer_ids})


def setup(app, state):
    app.router.add_post("/__test__/messenger/crowd", control_crowd)
