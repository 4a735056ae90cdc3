"""A mail message of megabytes, made by the server so that a test or a benchmark does not send it.

Control API (tests, benchmarks and manual runs):
- POST /__test__/mail/big {"userId", "textBytes", "htmlBytes"?, "lineChars"?, "longLine"?,
  "subject"?, "folder"?}: delivers one message whose plain body is "textBytes" bytes of numbered
  ASCII lines of "lineChars" characters (72 by default; "longLine": true makes it one line), with an
  HTML body of "htmlBytes" bytes (none by default), to the user's mailbox (made when missing);
  answers {"uid"}. At most 64 MB each.
"""

from aiohttp import web

from ..auth import state_of
from ..control import PREFIX
from ..errors import bad_request, read_json
from . import mail_account

MAX_BYTES = 64 * 1024 * 1024


def _size(body, key, default=None):
    value = body.get(key, default)
    if not isinstance(value, int) or isinstance(value, bool) or value < 0 or value > MAX_BYTES:
        raise bad_request(f"{key} must be a whole number of bytes up to {MAX_BYTES}")
    return value


def _lines(total, line_chars, long_line):
    if long_line:
        unit = "0123456789abcdefghijklmnopqrstuvwxyz "
        return (unit * (total // len(unit) + 1))[:total]
    parts = []
    size = 0
    number = 0
    while size < total:
        number += 1
        head = f"{number:07d} "
        line = (head + "The quarterly figures, again and again. " * (line_chars // 40 + 1))[:line_chars] + "\n"
        parts.append(line)
        size += len(line)
    return "".join(parts)[:total]


async def big(request):
    state = state_of(request)
    body = await read_json(request, required=("userId", "textBytes"))
    text_bytes = _size(body, "textBytes")
    html_bytes = _size(body, "htmlBytes", 0)
    line_chars = body.get("lineChars", 72)
    if not isinstance(line_chars, int) or isinstance(line_chars, bool) or not 1 <= line_chars <= 100000:
        raise bad_request("lineChars must be 1 to 100000")
    mailbox = mail_account._ensure_mailbox(state, mail_account._user_of(state, body))
    text = _lines(text_bytes, line_chars, bool(body.get("longLine", False)))
    html = None
    if html_bytes:
        html = ("<p>" + _lines(max(html_bytes - 7, 0), line_chars, False).replace("\n", "</p><p>") + "</p>")[:html_bytes]
    message = mail_account._make_message({
        "from": "Archive <archive@example.org>", "fromAddress": "archive@example.org",
        "subject": body.get("subject", "Large export"), "text": text, "html": html})
    uid = mail_account._store(mail_account._folder(mailbox, body.get("folder", "INBOX")), message)
    return web.json_response({"uid": uid})


def setup(app, state):
    app.router.add_post(PREFIX + "/mail/big", big)
