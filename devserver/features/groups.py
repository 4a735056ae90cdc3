"""Topics of a group and the demo's channel directory.

- POST /messenger/conversations/{id}/topics {"title", "icon"?}: a new topic of a group the caller is
  a member of (403 otherwise, 404 for an unknown group); a blank or non-text title, or a non-text
  icon, is 400. Answers the topic ({"id", "title", "icon"}); the icon defaults to "💬".
- DELETE /messenger/topics/{id}: deletes a topic of a group the caller is a member of (403
  otherwise, 404 for an unknown topic).

With ``--seed demo-home`` the demo server also lists a dozen public channels owned by other people,
so that the channel directory has something to find and subscribe to.
"""

import uuid

from aiohttp import web

from ..auth import requires_auth, state_of
from ..errors import bad_request, json_error, read_json
from ..messenger_store import install, messenger_store

DEFAULT_ICON = "💬"

SEEDED_CHANNELS = [
    ("Design Weekly", "The best of interface design, every Friday"),
    ("Zorva Developers", "Releases, API changes and tips for developers"),
    ("Remote Work", "Tools and habits of distributed teams"),
    ("Product Hunt Digest", None),
    ("City Events", "Concerts, exhibitions and meetups this week"),
    ("Photography", "Daily shots from our readers"),
    ("Security Notes", "Short advice on keeping accounts safe"),
    ("Coffee Lovers", "Beans, brewing and cafés"),
    ("Book Club", "One book a month, discussed together"),
    ("Travel Deals", "Cheap flights and hidden places"),
    ("Startups", "News from young companies"),
    ("Музыка", "Новые альбомы и плейлисты"),
]


def _group_of(request, conversation_id):
    store = messenger_store(state_of(request))
    conversation = store.conversations.get(conversation_id)
    if conversation is None:
        raise json_error(404, "not_found", "Conversation not found")
    if not store.is_member(conversation, request["user_id"]):
        raise json_error(403, "forbidden", "Not a member of this conversation")
    return conversation


@requires_auth
async def create_topic(request):
    conversation = _group_of(request, request.match_info["id"])
    body = await read_json(request)
    title = body.get("title")
    if not isinstance(title, str) or not title.strip():
        raise bad_request("title must be a non-empty string")
    icon = body.get("icon", DEFAULT_ICON)
    if not isinstance(icon, str) or not icon:
        raise bad_request("icon must be a non-empty string")
    topic = {"id": str(uuid.uuid4()), "title": title.strip(), "icon": icon}
    conversation.setdefault("topics", []).append(topic)
    return web.json_response(topic, status=201)


@requires_auth
async def delete_topic(request):
    store = messenger_store(state_of(request))
    topic_id = request.match_info["id"]
    for conversation in store.conversations.values():
        topics = conversation.get("topics") or []
        for topic in topics:
            if topic.get("id") == topic_id:
                if not store.is_member(conversation, request["user_id"]):
                    raise json_error(403, "forbidden", "Not a member of this conversation")
                topics.remove(topic)
                return web.json_response({"success": True})
    raise json_error(404, "not_found", "Topic not found")


def _seed_channels(state):
    if state.seed != "demo-home":
        return
    store = messenger_store(state)
    for index, (name, description) in enumerate(SEEDED_CHANNELS):
        owner = state.add_user(firstName="Channel", lastName=f"Owner {index + 1}", username=f"channel_owner_{index}",
                               email=f"channel_owner_{index}@zorva.local")["id"]
        members = {owner: "OWNER"}
        for extra in range(index % 4):
            reader = state.add_user(firstName="Reader", lastName=f"{index}-{extra}",
                                    username=f"reader_{index}_{extra}", email=f"reader_{index}_{extra}@zorva.local")
            members[reader["id"]] = "SUBSCRIBER"
        store.add_conversation("CHANNEL", members, name=name, description=description)


def setup(app, state):
    install(state)
    state.on_reset(_seed_channels)
    r = app.router
    r.add_post("/messenger/conversations/{id}/topics", create_topic)
    r.add_delete("/messenger/topics/{id}", delete_topic)
