"""GET /mail/account: the signed-in user's mailbox on the service's mail domain, or 404 when the
user has none.

Control API (tests):
- POST /__test__/mail/account {"userId", "hasMailbox": bool, "localpart"?}: gives the user a
  mailbox (localpart defaults to the user id) or takes it away.

With ``--seed demo-home`` (the interactive run) the demo user has the mailbox "demo", so that a
sign-in lands in the messenger rather than in the mail set-up.
"""

from aiohttp import web

from ..auth import requires_auth, state_of
from ..control import PREFIX
from ..errors import bad_request, json_error, read_json

MAIL_DOMAIN = "zorva.local"
ACCOUNTS_KEY = "mail_accounts"


def _accounts(state):
    return state.data.setdefault(ACCOUNTS_KEY, {})


@requires_auth
async def get_account(request):
    account = _accounts(state_of(request)).get(request["user_id"])
    if account is None:
        raise json_error(404, "not_found", "No mailbox for this user")
    return web.json_response(account)


async def set_account(request):
    state = state_of(request)
    body = await read_json(request, required=("userId", "hasMailbox"))
    user_id = body["userId"]
    if not isinstance(user_id, str) or not user_id:
        raise bad_request("userId must be a non-empty string")
    if user_id not in state.users:
        raise json_error(404, "not_found", "No such user")
    if not isinstance(body["hasMailbox"], bool):
        raise bad_request("hasMailbox must be a boolean")
    accounts = _accounts(state)
    if not body["hasMailbox"]:
        accounts.pop(user_id, None)
        return web.json_response({"ok": True})
    localpart = body.get("localpart", user_id)
    if not isinstance(localpart, str) or not localpart:
        raise bad_request("localpart must be a non-empty string")
    accounts[user_id] = _mailbox(localpart)
    return web.json_response(accounts[user_id])


def _mailbox(localpart):
    return {
        "address": f"{localpart}@{MAIL_DOMAIN}",
        "localpart": localpart,
        "domain": MAIL_DOMAIN,
        "status": "active",
        "clientSettings": None,
    }


def _reset(state):
    if state.seed == "demo-home" and "userId" in state.demo:
        _accounts(state)[state.demo["userId"]] = _mailbox("demo")


def setup(app, state):
    state.on_reset(_reset)
    app.router.add_get("/mail/account", get_account)
    app.router.add_post(PREFIX + "/mail/account", set_account)
