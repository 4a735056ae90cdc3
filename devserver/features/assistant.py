"""The assistant's text thread, its web search and the agent.

Routes (bearer checked):
  GET  /assistant/chat        {"conversationId"}: the caller's assistant thread, a messenger
                              conversation of type "AI_ASSISTANT" whose only member is the caller
                              (made on first use). The conversation list and the read state of
                              "/messenger" leave it out: only the assistant screen shows it.
  POST /assistant/chat/turn   {"text"?, "instructions", "tools", "pendingAssistantMessage"?,
                              "toolResults"?}: one turn of the text chat. "instructions" is a
                              non-empty text, "tools" a non-empty list in the completions form
                              ({"type": "function", "function": {"name", ...}}); exactly one of
                              "text" (a non-empty text) and "toolResults" is given, and
                              "toolResults" ([{"tool_call_id", "output": text}]) answers exactly the
                              tool calls of the caller's last "tool_calls" answer, in their order
                              (400 otherwise). A scripted answer (below) is given as it stands;
                              otherwise the text and a canned reply are stored in the thread and
                              sent to the caller as "new_message", and the answer is
                              {"status": "done", "text", "messageId"}.
  POST /assistant/chat/log    {"entries": [{"role": "user"|"assistant", "source": "voice", "text",
                              "action"?: {...}}]}: each entry becomes a message of the thread
                              (the user's own or the assistant's) with metadata {"source": "voice",
                              "assistantRole", "action"?}, sent as "new_message"; answers
                              {"ok": true, "stored": n}. An entry with any other member is 400.
  POST /assistant/web-search  {"query"}: a canned answer {"query", "answer", "citations": [url]}.
  POST /agent/run             {"goal", "conversationId"?}: an echo agent; answers {"finalText",
                              "toolCalls": [{"name": "echo", "input": {"text"}, "output"}],
                              "aborted": false, "conversationId"} keeping the given conversation id
                              (a new one without).

Control API:
  POST /__test__/assistant/turns {"answers": [...]}: the next turn answers, in order, given after
                              the body is checked; a "tool_calls" answer's "toolCalls" ids are what
                              the next "toolResults" must answer.
  GET  /__test__/assistant/thread?userId=   {"conversationId"} of that user's thread.
"""

import uuid

from aiohttp import web

from ..auth import requires_auth, state_of
from ..control import PREFIX
from ..errors import bad_request, read_json
from ..messenger_store import ASSISTANT_THREAD, install, messenger_store
from ..realtime import MESSENGER, user_room

KEY = "assistant"
ASSISTANT_ID = "assistant"
LOG_MEMBERS = {"role", "source", "text", "action"}


def _data(state):
    return state.data.setdefault(KEY, {"turns": [], "lastCalls": {}})


def _thread(state, user_id):
    store = messenger_store(state)
    for conversation in store.conversations.values():
        if conversation["type"] == ASSISTANT_THREAD and list(conversation["members"]) == [user_id]:
            return conversation
    return store.add_conversation(ASSISTANT_THREAD, {user_id: "OWNER"}, name="Assistant")


async def _store_and_emit(state, user_id, sender_id, content, metadata=None):
    store = messenger_store(state)
    conversation = _thread(state, user_id)
    fields = {"metadata": metadata} if metadata is not None else {}
    entry = store.add_message(conversation["id"], sender_id, content, **fields)
    await state.sio.emit("new_message", store.public_message(entry), room=user_room(user_id), namespace=MESSENGER)
    return entry


@requires_auth
async def get_thread(request):
    conversation = _thread(state_of(request), request["user_id"])
    return web.json_response({"conversationId": conversation["id"]})


def _check_tools(tools):
    if not isinstance(tools, list) or not tools:
        raise bad_request("tools must be a non-empty list")
    for tool in tools:
        function = tool.get("function") if isinstance(tool, dict) else None
        if tool.get("type") != "function" or not isinstance(function, dict) \
                or not isinstance(function.get("name"), str):
            raise bad_request("tools must be in the completions form")


def _check_results(results, expected):
    if not isinstance(results, list):
        raise bad_request("toolResults must be a list")
    ids = []
    for result in results:
        if not isinstance(result, dict) or list(result) != ["tool_call_id", "output"] \
                or not isinstance(result["output"], str):
            raise bad_request("each tool result is {tool_call_id, output}")
        ids.append(result["tool_call_id"])
    if ids != expected:
        raise bad_request("toolResults do not answer the last tool calls")


@requires_auth
async def turn(request):
    state, user_id = state_of(request), request["user_id"]
    data = _data(state)
    body = await read_json(request)
    instructions = body.get("instructions")
    if not isinstance(instructions, str) or not instructions.strip():
        raise bad_request("instructions must be a non-empty text")
    _check_tools(body.get("tools"))
    has_text, has_results = "text" in body, "toolResults" in body
    if has_text == has_results:
        raise bad_request("give either text or toolResults")
    if has_text and (not isinstance(body["text"], str) or not body["text"].strip()):
        raise bad_request("text must be a non-empty text")
    pending = body.get("pendingAssistantMessage")
    if pending is not None and not isinstance(pending, dict):
        raise bad_request("pendingAssistantMessage must be an object")
    if has_results:
        _check_results(body["toolResults"], data["lastCalls"].get(user_id, []))
    data["lastCalls"].pop(user_id, None)
    if data["turns"]:
        answer = data["turns"].pop(0)
        if isinstance(answer, dict) and answer.get("status") == "tool_calls":
            calls = answer.get("toolCalls")
            data["lastCalls"][user_id] = [c.get("id") for c in calls if isinstance(c, dict)] \
                if isinstance(calls, list) else []
        return web.json_response(answer)
    if has_text:
        await _store_and_emit(state, user_id, user_id, body["text"], {"source": "text"})
        reply_text = "You wrote: " + body["text"]
    else:
        reply_text = "Done."
    reply = await _store_and_emit(state, user_id, ASSISTANT_ID, reply_text, {"source": "text",
                                                                              "assistantRole": "assistant"})
    return web.json_response({"status": "done", "text": reply_text, "messageId": reply["id"]})


@requires_auth
async def log_entries(request):
    state, user_id = state_of(request), request["user_id"]
    body = await read_json(request)
    entries = body.get("entries")
    if not isinstance(entries, list):
        raise bad_request("entries must be a list")
    for entry in entries:
        if not isinstance(entry, dict) or not set(entry) <= LOG_MEMBERS:
            raise bad_request("an entry has members outside role, source, text, action")
        if entry.get("role") not in ("user", "assistant") or entry.get("source") != "voice" \
                or not isinstance(entry.get("text"), str):
            raise bad_request("an entry needs role, source voice and text")
        if "action" in entry and not isinstance(entry["action"], dict):
            raise bad_request("action must be an object")
    for entry in entries:
        metadata = {"source": "voice", "assistantRole": entry["role"]}
        if "action" in entry:
            metadata["action"] = entry["action"]
        sender = user_id if entry["role"] == "user" else ASSISTANT_ID
        await _store_and_emit(state, user_id, sender, entry["text"], metadata)
    return web.json_response({"ok": True, "stored": len(entries)})


@requires_auth
async def web_search(request):
    body = await read_json(request)
    query = body.get("query")
    if not isinstance(query, str) or not query.strip():
        raise bad_request("query must be a non-empty text")
    return web.json_response({"query": query,
                              "answer": "Canned result for: " + query,
                              "citations": ["https://example.invalid/search/result-1",
                                            "https://example.invalid/search/result-2"]})


@requires_auth
async def agent_run(request):
    body = await read_json(request)
    goal = body.get("goal")
    if not isinstance(goal, str) or not goal.strip():
        raise bad_request("goal must be a non-empty text")
    conversation_id = body.get("conversationId")
    if conversation_id is not None and not isinstance(conversation_id, str):
        raise bad_request("conversationId must be a text")
    return web.json_response({"finalText": "echo: " + goal,
                              "toolCalls": [{"name": "echo", "input": {"text": goal}, "output": goal}],
                              "aborted": False,
                              "conversationId": conversation_id or str(uuid.uuid4())})


async def control_turns(request):
    body = await read_json(request)
    answers = body.get("answers")
    if not isinstance(answers, list):
        raise bad_request("answers must be a list")
    _data(state_of(request))["turns"].extend(answers)
    return web.json_response({"queued": len(_data(state_of(request))["turns"])})


async def control_thread(request):
    user_id = request.query.get("userId", "")
    return web.json_response({"conversationId": _thread(state_of(request), user_id)["id"]})


def _reset(state):
    state.data[KEY] = {"turns": [], "lastCalls": {}}


def setup(app, state):
    install(state)
    state.on_reset(_reset)
    r = app.router
    r.add_get("/assistant/chat", get_thread)
    r.add_post("/assistant/chat/turn", turn)
    r.add_post("/assistant/chat/log", log_entries)
    r.add_post("/assistant/web-search", web_search)
    r.add_post("/agent/run", agent_run)
    r.add_post(PREFIX + "/assistant/turns", control_turns)
    r.add_get(PREFIX + "/assistant/thread", control_thread)
