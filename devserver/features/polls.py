"""Polls in conversations: a poll is created as a "[POLL]" message and kept by that message's id.

Routes (bearer checked; the caller must be a member of the poll's conversation):
  POST /messenger/conversations/{id}/poll {"question", "options": [text, ...], "isAnonymous"?, "isMultiple"?,
                                           "topicId"?}
      400 for a blank question or fewer than 2 or more than 10 options (blank ones do not count);
      403 with the messenger's admin-only refusal for a member of a group where only admins post;
      then a "[POLL]" + question message from the caller (in the topic when one is named), pushed
      as "new_message" to every member. Answers {"messageId", "poll"}.
  GET  /messenger/messages/{id}/poll       the poll of a "[POLL]" message (404 when none)
  POST /messenger/polls/{optionId}/vote    a single-choice poll moves the caller's vote to the option,
      a multiple-choice one toggles it; answers the poll. 404 for an unknown option. Every member of
      the conversation then gets "message_updated" {"id": the poll message's id, "conversationId"},
      so the open views load the counts anew.

The poll JSON: {"id", "messageId", "question", "isAnonymous", "isMultiple",
                "options": [{"id", "text", "votes": [{"userId"}]}]}

Control API:
  POST /__test__/polls {"messageId", "poll"}  replaces a message's poll JSON as stored, as is (a test
      of answers of the wrong shape).
"""

import uuid

from aiohttp import web

from ..auth import requires_auth, state_of
from ..control import PREFIX
from ..errors import bad_request, json_error, read_json
from ..messenger_store import install, messenger_store
from .messenger_socket import ADMIN_ONLY_REFUSAL, _to_participants, may_post

KEY = "polls"  # message id -> poll


def _polls(state):
    return state.data.setdefault(KEY, {})


def _reset(state):
    state.data[KEY] = {}


def _member_conversation(request, conversation_id):
    store = messenger_store(state_of(request))
    conversation = store.conversations.get(conversation_id)
    if conversation is None or not store.is_member(conversation, request["user_id"]):
        raise json_error(404, "not_found", "Conversation not found")
    return store, conversation


@requires_auth
async def create_poll(request):
    state = state_of(request)
    store, conversation = _member_conversation(request, request.match_info["id"])
    body = await read_json(request)
    question = body.get("question")
    options = body.get("options")
    if not isinstance(question, str) or not question.strip():
        raise bad_request("question must be a non-empty string")
    if not isinstance(options, list) or not all(isinstance(o, str) for o in options):
        raise bad_request("options must be a list of strings")
    options = [o.strip() for o in options if o.strip()]
    if not 2 <= len(options) <= 10:
        raise bad_request("a poll needs 2 to 10 options")
    topic_id = body.get("topicId")
    if topic_id is not None and (not isinstance(topic_id, str) or not topic_id):
        raise bad_request("topicId must be a non-empty string")
    if not may_post(state, conversation, request["user_id"]):
        raise json_error(403, "forbidden", ADMIN_ONLY_REFUSAL)
    fields = {"topicId": topic_id} if topic_id else {}
    message = store.add_message(conversation["id"], request["user_id"], "[POLL]" + question.strip(), **fields)
    poll = {"id": str(uuid.uuid4()), "messageId": message["id"], "question": question.strip(),
            "isAnonymous": bool(body.get("isAnonymous", False)), "isMultiple": bool(body.get("isMultiple", False)),
            "options": [{"id": str(uuid.uuid4()), "text": text, "votes": []} for text in options]}
    _polls(state)[message["id"]] = poll
    await _to_participants(state, conversation, "new_message", store.public_message(message))
    return web.json_response({"messageId": message["id"], "poll": poll})


def _poll_of_message(request, message_id):
    """The poll and, when its message is still kept, that message's conversation."""
    poll = _polls(state_of(request)).get(message_id)
    if poll is None:
        raise json_error(404, "not_found", "Poll not found")
    store = messenger_store(state_of(request))
    for conversation_id, messages in store.messages.items():
        if any(m["id"] == message_id for m in messages):
            return poll, _member_conversation(request, conversation_id)[1]
    return poll, None


@requires_auth
async def load_poll(request):
    return web.json_response(_poll_of_message(request, request.match_info["id"])[0])


@requires_auth
async def vote(request):
    option_id = request.match_info["optionId"]
    user_id = request["user_id"]
    for message_id, poll in _polls(state_of(request)).items():
        options = poll.get("options") if isinstance(poll, dict) else None
        if not isinstance(options, list):
            continue
        chosen = next((o for o in options if isinstance(o, dict) and o.get("id") == option_id), None)
        if chosen is None:
            continue
        conversation = _poll_of_message(request, message_id)[1]
        mine = any(v.get("userId") == user_id for v in chosen["votes"])
        if poll.get("isMultiple"):
            if mine:
                chosen["votes"] = [v for v in chosen["votes"] if v.get("userId") != user_id]
            else:
                chosen["votes"].append({"userId": user_id})
        else:
            for option in options:
                option["votes"] = [v for v in option["votes"] if v.get("userId") != user_id]
            chosen["votes"].append({"userId": user_id})
        if conversation is not None:
            await _to_participants(state_of(request), conversation, "message_updated",
                                   {"id": message_id, "conversationId": conversation["id"]})
        return web.json_response(poll)
    raise json_error(404, "not_found", "Option not found")


async def control_poll(request):
    body = await read_json(request, required=("messageId", "poll"))
    _polls(state_of(request))[body["messageId"]] = body["poll"]
    return web.json_response({"ok": True})


def setup(app, state):
    install(state)
    _reset(state)
    state.on_reset(_reset)
    r = app.router
    r.add_post("/messenger/conversations/{id}/poll", create_poll)
    r.add_get("/messenger/messages/{id}/poll", load_poll)
    r.add_post("/messenger/polls/{optionId}/vote", vote)
    r.add_post(PREFIX + "/polls", control_poll)
