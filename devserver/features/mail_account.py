"""The user's mailbox on the service's mail domain, under "/mail/". Each user has at most one
mailbox; its folders, messages, drafts and app passwords live in memory.

- GET /mail/availability?localpart=: {"localpart" (lower-cased), "available", "reason"}; the reason
  is "INVALID" (not 3-64 of latin letters, digits, ".", "-", "_"), "RESERVED" or "TAKEN".
- POST /mail/account {"localpart"}: creates the mailbox (400 invalid, 409 taken, reserved or
  already there); GET /mail/account: the mailbox, or 404 with "code": "mail_account_not_found".
- GET /mail/unread-count: {"unseen"} of the inbox.
- GET /mail/folders: {"folders": [{"path", "role", "name", "total", "unseen"}]}, the system folders
  ("INBOX", "Sent", "Drafts", "Junk", "Trash") first; POST /mail/folders {"name"} makes a "custom"
  one (409 when it exists); DELETE /mail/folders?path= deletes a custom one (400 for a system one).
- GET /mail/messages?folder=&beforeUid=: pages of 25, newest (highest uid) first, "nextCursor" the
  last uid of the page or null at the end; GET /mail/messages/{uid}?folder=: the whole message with
  "text", "html" and "attachments" [{"index", "filename", "contentType", "size"}];
  GET .../attachments/{index}?folder=: the bytes.
- POST /mail/messages/{uid}/read and /unread ?folder=, DELETE /mail/messages/{uid}?folder=
  (moves the message to "Trash", where it gets a new uid; a delete in "Trash" removes it for good),
  POST /mail/messages/{uid}/move {"fromFolder", "toFolder"} (the message gets a new uid there).
- POST /mail/drafts {"to", "subject", "text", "replaceUid"?, "attachments"? [{"filename",
  "contentBase64"}]}: stores in "Drafts" with its attachments (checked and limited as a message to
  send), replacing that draft; answers {"uid"}.
- POST /mail/messages {"to", "subject", "text", "inReplyTo"?, "attachments"? [{"filename",
  "contentBase64"}]}: bodies up to 14 MB (413 above), CR or LF in "to" or "subject" is 400, the
  daily limit answers 429 with the message "mail_send_daily_limit"; stored in "Sent", and
  delivered to the inbox of a local recipient.
- GET /mail/app-passwords: [{"id", "label", "createdAt"}]; POST {"label"} answers the same with
  "password", the only time it is sent (only a hash is kept); DELETE /mail/app-passwords/{id}.

Control API (tests):
- POST /__test__/mail/account {"userId", "hasMailbox": bool, "localpart"?}: gives the user a
  mailbox (localpart defaults to the user id) or takes it away.
- POST /__test__/mail/seed {"userId", "count"?, "folders"? [{"name", "unseen"?, "count"?}],
  "messages"? [message]}: fills the user's mailbox (made when missing); "count" plain messages in
  the inbox (uids 1..count, all seen); answers {"uids": [...]} of "messages".
- POST /__test__/mail/deliver {"userId", "folder"?, "from"?, "fromAddress"?, "to"?, "subject"?,
  "text"?, "html"?, "seen"?, "date"?, "messageId"?, "attachments"? [{"filename", "contentBase64"}]}:
  one message; answers {"uid"}. Seeded and delivered messages are addressed ("to") to the mailbox
  unless the call names another recipient.
- POST /__test__/mail/daily-limit {"userId", "reached": bool}: sends answer 429 while reached.

With ``--seed demo-home`` (the interactive run) the demo user has the mailbox "demo" with a few
messages, so that a sign-in lands in the messenger rather than in the mail set-up.
"""

import base64
import binascii
import datetime
import hashlib
import json
import re
import secrets
import uuid

from aiohttp import web

from ..auth import requires_auth, state_of
from ..control import PREFIX
from ..errors import JsonError, bad_request, error_body, json_error, read_json

MAIL_DOMAIN = "zorva.local"
MAIL_HOST = "mail.zorva.local"
ACCOUNTS_KEY = "mail_accounts"
PAGE_SIZE = 25
MAX_SEND_BYTES = 14 * 1024 * 1024
LOCALPART = re.compile(r"^[A-Za-z0-9._-]{3,64}$")
RESERVED = {"admin", "administrator", "postmaster", "hostmaster", "webmaster", "root", "abuse", "support",
            "security", "noreply", "no-reply", "mailer-daemon", "info", "help", "zorva"}
SYSTEM_FOLDERS = [("INBOX", "inbox", "Inbox"), ("Sent", "sent", "Sent"), ("Drafts", "drafts", "Drafts"),
                  ("Junk", "junk", "Spam"), ("Trash", "trash", "Trash")]


def _accounts(state):
    return state.data.setdefault(ACCOUNTS_KEY, {})


def _now():
    return datetime.datetime.now(datetime.timezone.utc).isoformat().replace("+00:00", "Z")


def _new_mailbox(localpart):
    return {
        "account": {
            "address": f"{localpart}@{MAIL_DOMAIN}",
            "localpart": localpart,
            "domain": MAIL_DOMAIN,
            "status": "active",
            "clientSettings": {"host": MAIL_HOST, "imapPort": 993, "smtpPort": 465,
                               "login": f"{localpart}@{MAIL_DOMAIN}"},
        },
        "folders": {path: {"path": path, "role": role, "name": name, "messages": {}, "nextUid": 1}
                    for path, role, name in SYSTEM_FOLDERS},
        "appPasswords": [],
        "limitReached": False,
    }


def _mailbox_of(request):
    mailbox = _accounts(state_of(request)).get(request["user_id"])
    if mailbox is None:
        raise JsonError(404, dict(error_body(404, "not_found", "No mailbox for this user"),
                                  code="mail_account_not_found"))
    return mailbox


def _folder(mailbox, path):
    folder = mailbox["folders"].get(path)
    if folder is None:
        raise json_error(404, "not_found", "No such folder")
    return folder


def _folder_of_query(request, mailbox, key="folder"):
    return _folder(mailbox, request.query.get(key, "INBOX"))


def _message(folder, raw_uid):
    try:
        uid = int(raw_uid)
    except ValueError:
        raise bad_request("uid must be a number")
    message = folder["messages"].get(uid)
    if message is None:
        raise json_error(404, "not_found", "No such message")
    return message


def _store(folder, message):
    uid = folder["nextUid"]
    folder["nextUid"] += 1
    message = dict(message, uid=uid)
    folder["messages"][uid] = message
    return uid


def _make_message(fields):
    attachments = []
    for i, a in enumerate(fields.get("attachments") or []):
        if "contentBase64" in a:
            content = base64.b64decode(a["contentBase64"], validate=True)
        else:
            content = a.get("text", "").encode()
        attachments.append({"index": i, "filename": a.get("filename"), "contentType": a.get("contentType"),
                            "content": content})
    sender = fields.get("fromAddress", "sender@example.org")
    return {
        "from": fields.get("from", f"Sender <{sender}>"),
        "fromAddress": sender,
        "to": fields.get("to", ""),
        "subject": fields.get("subject", ""),
        "date": fields.get("date", _now()),
        "seen": bool(fields.get("seen", False)),
        "messageId": fields.get("messageId", f"<{uuid.uuid4()}@{MAIL_DOMAIN}>"),
        "html": fields.get("html"),
        "text": fields.get("text", ""),
        "attachments": attachments,
    }


def _item(message):
    return {
        "uid": message["uid"], "from": message["from"], "fromAddress": message["fromAddress"],
        "subject": message["subject"], "date": message["date"], "seen": message["seen"],
        "snippet": message["text"][:120], "hasAttachments": bool(message["attachments"]),
    }


def _folder_json(folder):
    messages = folder["messages"].values()
    return {"path": folder["path"], "role": folder["role"], "name": folder["name"], "total": len(messages),
            "unseen": sum(1 for m in messages if not m["seen"])}


def _text_field(body, key, required=True):
    value = body.get(key)
    if value is None and not required:
        return None
    if not isinstance(value, str):
        raise bad_request(f"{key} must be a string")
    return value


def _availability(state, localpart):
    lower = localpart.strip().lower()
    if not LOCALPART.match(lower):
        return {"localpart": lower, "available": False, "reason": "INVALID"}
    if lower in RESERVED:
        return {"localpart": lower, "available": False, "reason": "RESERVED"}
    if any(m["account"]["localpart"] == lower for m in _accounts(state).values()):
        return {"localpart": lower, "available": False, "reason": "TAKEN"}
    return {"localpart": lower, "available": True, "reason": None}


@requires_auth
async def availability(request):
    return web.json_response(_availability(state_of(request), request.query.get("localpart", "")))


@requires_auth
async def create_account(request):
    state = state_of(request)
    body = await read_json(request, required=("localpart",))
    localpart = _text_field(body, "localpart")
    if request["user_id"] in _accounts(state):
        raise json_error(409, "conflict", "The user has a mailbox already")
    answer = _availability(state, localpart)
    if answer["reason"] == "INVALID":
        raise bad_request("Invalid local part")
    if not answer["available"]:
        raise json_error(409, "conflict", "Address not available: " + answer["reason"])
    mailbox = _new_mailbox(answer["localpart"])
    _accounts(state)[request["user_id"]] = mailbox
    return web.json_response(mailbox["account"])


@requires_auth
async def get_account(request):
    return web.json_response(_mailbox_of(request)["account"])


@requires_auth
async def unread_count(request):
    return web.json_response({"unseen": _folder_json(_folder(_mailbox_of(request), "INBOX"))["unseen"]})


@requires_auth
async def list_folders(request):
    mailbox = _mailbox_of(request)
    return web.json_response({"folders": [_folder_json(f) for f in mailbox["folders"].values()]})


@requires_auth
async def create_folder(request):
    mailbox = _mailbox_of(request)
    body = await read_json(request, required=("name",))
    name = _text_field(body, "name").strip()
    if not name or len(name) > 64 or "/" in name or any(ord(c) < 32 for c in name):
        raise bad_request("Invalid folder name")
    if name in mailbox["folders"]:
        raise json_error(409, "conflict", "Folder exists")
    mailbox["folders"][name] = {"path": name, "role": "custom", "name": name, "messages": {}, "nextUid": 1}
    return web.json_response({"ok": True})


@requires_auth
async def delete_folder(request):
    mailbox = _mailbox_of(request)
    folder = _folder(mailbox, request.query.get("path", ""))
    if folder["role"] != "custom":
        raise bad_request("System folders cannot be deleted")
    del mailbox["folders"][folder["path"]]
    return web.json_response({"ok": True})


@requires_auth
async def list_messages(request):
    folder = _folder_of_query(request, _mailbox_of(request))
    before = request.query.get("beforeUid")
    uids = sorted(folder["messages"], reverse=True)
    if before is not None:
        try:
            limit = int(before)
        except ValueError:
            raise bad_request("beforeUid must be a number")
        uids = [u for u in uids if u < limit]
    page = uids[:PAGE_SIZE]
    return web.json_response({"items": [_item(folder["messages"][u]) for u in page],
                              "nextCursor": page[-1] if len(uids) > PAGE_SIZE else None})


@requires_auth
async def get_message(request):
    message = _message(_folder_of_query(request, _mailbox_of(request)), request.match_info["uid"])
    answer = {k: v for k, v in message.items() if k not in ("attachments", "seen")}
    answer["attachments"] = [{"index": a["index"], "filename": a["filename"], "contentType": a["contentType"],
                              "size": len(a["content"])} for a in message["attachments"]]
    return web.json_response(answer)


@requires_auth
async def get_attachment(request):
    message = _message(_folder_of_query(request, _mailbox_of(request)), request.match_info["uid"])
    try:
        index = int(request.match_info["index"])
    except ValueError:
        raise bad_request("index must be a number")
    if not 0 <= index < len(message["attachments"]):
        raise json_error(404, "not_found", "No such attachment")
    return web.Response(body=message["attachments"][index]["content"], content_type="application/octet-stream")


def _seen_handler(seen):
    @requires_auth
    async def handler(request):
        message = _message(_folder_of_query(request, _mailbox_of(request)), request.match_info["uid"])
        message["seen"] = seen
        return web.json_response({"ok": True})
    return handler


@requires_auth
async def delete_message(request):
    mailbox = _mailbox_of(request)
    folder = _folder_of_query(request, mailbox)
    message = _message(folder, request.match_info["uid"])
    del folder["messages"][message["uid"]]
    # As a mail server does: a deleted message goes to Trash (under a new uid), and only a delete
    # in Trash itself removes it for good.
    if folder["role"] != "trash":
        _store(mailbox["folders"]["Trash"], message)
    return web.json_response({"ok": True})


@requires_auth
async def move_message(request):
    mailbox = _mailbox_of(request)
    body = await read_json(request, required=("fromFolder", "toFolder"))
    source = _folder(mailbox, _text_field(body, "fromFolder"))
    target = _folder(mailbox, _text_field(body, "toFolder"))
    message = _message(source, request.match_info["uid"])
    del source["messages"][message["uid"]]
    uid = _store(target, message)
    return web.json_response({"ok": True, "uid": uid})


def _read_limited_json(raw):
    if len(raw) > MAX_SEND_BYTES:
        raise json_error(413, "payload_too_large", "The message is too large")
    try:
        body = json.loads(raw)
    except ValueError:
        raise bad_request("Body must be JSON")
    if not isinstance(body, dict):
        raise bad_request("Body must be a JSON object")
    return body


def _outgoing_attachments(body):
    attachments = body.get("attachments") or []
    if not isinstance(attachments, list):
        raise bad_request("attachments must be a list")
    for a in attachments:
        if not isinstance(a, dict) or not isinstance(a.get("filename"), str) \
                or not isinstance(a.get("contentBase64"), str):
            raise bad_request("Each attachment needs filename and contentBase64")
        try:
            base64.b64decode(a["contentBase64"], validate=True)
        except (binascii.Error, ValueError):
            raise bad_request("contentBase64 is not Base64")
    return attachments


@requires_auth
async def save_draft(request):
    mailbox = _mailbox_of(request)
    body = _read_limited_json(await request.read())
    fields = {k: _text_field(body, k) for k in ("to", "subject", "text")}
    fields["attachments"] = _outgoing_attachments(body)
    drafts = mailbox["folders"]["Drafts"]
    replace = body.get("replaceUid")
    if replace is not None:
        if not isinstance(replace, int) or isinstance(replace, bool):
            raise bad_request("replaceUid must be a number")
        drafts["messages"].pop(replace, None)
    address = mailbox["account"]["address"]
    uid = _store(drafts, _make_message(dict(fields, fromAddress=address, **{"from": address}, seen=True)))
    return web.json_response({"uid": uid})


@requires_auth
async def send_message(request):
    state = state_of(request)
    mailbox = _mailbox_of(request)
    body = _read_limited_json(await request.read())
    to, subject, text = (_text_field(body, k) for k in ("to", "subject", "text"))
    if not to.strip():
        raise bad_request("Missing field: to")
    if any(c in to + subject for c in "\r\n"):
        raise bad_request("Line breaks are not allowed in to or subject")
    in_reply_to = _text_field(body, "inReplyTo", required=False)
    attachments = _outgoing_attachments(body)
    if mailbox["limitReached"]:
        raise json_error(429, "too_many_requests", "mail_send_daily_limit")
    address = mailbox["account"]["address"]
    fields = {"from": address, "fromAddress": address, "to": to, "subject": subject, "text": text,
              "attachments": attachments, "seen": True}
    if in_reply_to is not None:
        fields["inReplyTo"] = in_reply_to
    _store(mailbox["folders"]["Sent"], _make_message(fields))
    for recipient in _accounts(state).values():
        if recipient["account"]["address"].lower() in to.lower():
            _store(recipient["folders"]["INBOX"], _make_message(dict(fields, seen=False)))
    return web.json_response({"ok": True})


def _password_json(entry):
    return {"id": entry["id"], "label": entry["label"], "createdAt": entry["createdAt"]}


@requires_auth
async def list_app_passwords(request):
    return web.json_response([_password_json(e) for e in _mailbox_of(request)["appPasswords"]])


@requires_auth
async def create_app_password(request):
    mailbox = _mailbox_of(request)
    body = await read_json(request, required=("label",))
    label = _text_field(body, "label").strip()
    if not label or len(label) > 100:
        raise bad_request("Invalid label")
    password = "-".join(secrets.token_hex(2) for _ in range(4))
    entry = {"id": str(uuid.uuid4()), "label": label, "createdAt": _now(),
             "hash": hashlib.sha256(password.encode()).hexdigest()}
    mailbox["appPasswords"].append(entry)
    return web.json_response(dict(_password_json(entry), password=password))


@requires_auth
async def revoke_app_password(request):
    mailbox = _mailbox_of(request)
    before = len(mailbox["appPasswords"])
    mailbox["appPasswords"] = [e for e in mailbox["appPasswords"] if e["id"] != request.match_info["id"]]
    if len(mailbox["appPasswords"]) == before:
        raise json_error(404, "not_found", "No such app password")
    return web.json_response({"ok": True})


# Control API.

def _user_of(state, body):
    user_id = body.get("userId")
    if not isinstance(user_id, str) or not user_id:
        raise bad_request("userId must be a non-empty string")
    if user_id not in state.users:
        raise json_error(404, "not_found", "No such user")
    return user_id


def _ensure_mailbox(state, user_id, localpart=None):
    accounts = _accounts(state)
    if user_id not in accounts:
        accounts[user_id] = _new_mailbox(localpart or user_id)
    return accounts[user_id]


async def set_account(request):
    state = state_of(request)
    body = await read_json(request, required=("userId", "hasMailbox"))
    user_id = _user_of(state, body)
    if not isinstance(body["hasMailbox"], bool):
        raise bad_request("hasMailbox must be a boolean")
    accounts = _accounts(state)
    if not body["hasMailbox"]:
        accounts.pop(user_id, None)
        return web.json_response({"ok": True})
    localpart = body.get("localpart", user_id)
    if not isinstance(localpart, str) or not localpart:
        raise bad_request("localpart must be a non-empty string")
    accounts[user_id] = _new_mailbox(localpart)
    return web.json_response(accounts[user_id]["account"])


async def seed(request):
    state = state_of(request)
    body = await read_json(request, required=("userId",))
    mailbox = _ensure_mailbox(state, _user_of(state, body), body.get("localpart"))
    inbox = mailbox["folders"]["INBOX"]
    for i in range(int(body.get("count", 0))):
        _store(inbox, _make_message({"subject": f"Message {i + 1}", "text": f"Body of message {i + 1}",
                                     "seen": True}))
    for spec in body.get("folders") or []:
        name = spec["name"]
        folder = mailbox["folders"].setdefault(name, {"path": name, "role": "custom", "name": name,
                                                      "messages": {}, "nextUid": 1})
        for i in range(int(spec.get("count", 0))):
            _store(folder, _make_message({"subject": f"{name} {i + 1}", "seen": True}))
        for i in range(int(spec.get("unseen", 0))):
            _store(folder, _make_message({"subject": f"{name} unread {i + 1}", "seen": False}))
    uids = []
    for spec in body.get("messages") or []:
        fields = dict({"to": mailbox["account"]["address"]}, **spec)
        uids.append(_store(_folder(mailbox, spec.get("folder", "INBOX")), _make_message(fields)))
    return web.json_response({"uids": uids})


async def deliver(request):
    state = state_of(request)
    body = await read_json(request, required=("userId",))
    mailbox = _ensure_mailbox(state, _user_of(state, body))
    uid = _store(_folder(mailbox, body.get("folder", "INBOX")),
                 _make_message(dict({"to": mailbox["account"]["address"]}, **body)))
    return web.json_response({"uid": uid})


async def daily_limit(request):
    state = state_of(request)
    body = await read_json(request, required=("userId",))
    mailbox = _ensure_mailbox(state, _user_of(state, body))
    mailbox["limitReached"] = bool(body.get("reached", True))
    return web.json_response({"ok": True})


def _reset(state):
    if state.seed == "demo-home" and "userId" in state.demo:
        mailbox = _ensure_mailbox(state, state.demo["userId"], "demo")
        inbox = mailbox["folders"]["INBOX"]
        for i, (sender, subject, text) in enumerate([
            ("Zorva Team <team@zorva.local>", "Welcome to your mailbox", "Your address is ready.\n\nEnjoy!"),
            ("Anna Petrova <anna@example.org>", "Lunch on Friday?", "Shall we meet at noon at the usual place?"),
            ("Build bot <ci@example.org>", "Nightly build passed", "All 412 tests passed."),
        ]):
            _store(inbox, _make_message({"from": sender, "fromAddress": sender.split("<")[1][:-1],
                                         "to": mailbox["account"]["address"],
                                         "subject": subject, "text": text, "seen": i > 0,
                                         "attachments": [{"filename": "notes.txt", "text": "hello"}] if i == 1
                                         else []}))
        mailbox["folders"]["Work"] = {"path": "Work", "role": "custom", "name": "Work", "messages": {}, "nextUid": 1}


def setup(app, state):
    state.on_reset(_reset)
    app.router.add_get("/mail/availability", availability)
    app.router.add_get("/mail/account", get_account)
    app.router.add_post("/mail/account", create_account)
    app.router.add_get("/mail/unread-count", unread_count)
    app.router.add_get("/mail/folders", list_folders)
    app.router.add_post("/mail/folders", create_folder)
    app.router.add_delete("/mail/folders", delete_folder)
    app.router.add_get("/mail/messages", list_messages)
    app.router.add_post("/mail/messages", send_message)
    app.router.add_get("/mail/messages/{uid}", get_message)
    app.router.add_delete("/mail/messages/{uid}", delete_message)
    app.router.add_post("/mail/messages/{uid}/read", _seen_handler(True))
    app.router.add_post("/mail/messages/{uid}/unread", _seen_handler(False))
    app.router.add_post("/mail/messages/{uid}/move", move_message)
    app.router.add_get("/mail/messages/{uid}/attachments/{index}", get_attachment)
    app.router.add_post("/mail/drafts", save_draft)
    app.router.add_get("/mail/app-passwords", list_app_passwords)
    app.router.add_post("/mail/app-passwords", create_app_password)
    app.router.add_delete("/mail/app-passwords/{id}", revoke_app_password)
    app.router.add_post(PREFIX + "/mail/account", set_account)
    app.router.add_post(PREFIX + "/mail/seed", seed)
    app.router.add_post(PREFIX + "/mail/deliver", deliver)
    app.router.add_post(PREFIX + "/mail/daily-limit", daily_limit)
