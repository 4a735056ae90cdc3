"""The wallet: balance, packages, operations, price book and AI feature switches under "/billing/".

Money is kept in planck as Python integers (amounts exceed 64 bits) and travels as decimal text;
1 μZRV is 1,000,000 planck.

- GET /billing/balance: {"balancePlanck", "balanceMicroZrv", "custodialAddress", "recentTx"} (the five
  newest operations, newest first).
- GET /billing/packages: the packages, [{"id", "amountPlanck", "priceEurCents", "label", "highlights"}].
- POST /billing/purchase/{packageId}: books a "TOPUP" of the package's amount, raises the balance and
  emits "billing_balance_changed" {"balancePlanck", "reason": "topup", "txId"} to the user's sockets;
  answers {"ok", "txId", "balancePlanck"}. An unknown package is 404.
- GET /billing/transactions: the user's operations, newest first.
- GET /billing/pricebook: [{"featureKey", "unit", "costUsdPerUnit", "markupMultiplier", "minReservePlanck"}].
- GET /billing/settings/toggles: the user's switches, [{"featureKey", "enabled"}], in the feature order.
- PATCH /billing/settings/toggles/{featureKey}: the body must be exactly {"enabled": true|false}
  (400 otherwise); a key the user has no switch for is 404; answers the switch.

For other modules (the metered voice sessions): `balance_of(state, user_id)`, `reserve_planck(state)`,
`require_funds(state, user_id, feature_key)` (raises the 402 {"error": "insufficient_funds",
"requiredPlanck", "availablePlanck"} when the balance is below the reserve) and `book(...)`, which books
an operation, moves the balance and tells the user's sockets.

Control API (tests), under /__test__/billing/:
- POST balance {"userId", "balancePlanck"}: set the balance (text of digits or integer).
- POST packages {"packages": [...]}: the package list, stored and answered as given (any shape).
- POST operations {"userId", "operations": [...]}: the user's operations, newest first, as given.
- POST pricebook {"items": [...]}: the price book, as given.
- POST toggles {"userId", "toggles": [...]}: the user's switches, as given.
- POST reserve {"reservePlanck"}: the balance a metered feature needs (0 after a reset).
- GET state?userId=: {"balancePlanck", "operations", "toggles", "reservePlanck"}.
"""

import uuid
from datetime import datetime, timezone

from aiohttp import web

from ..auth import requires_auth, state_of
from ..control import PREFIX
from ..errors import JsonError, bad_request, error_body, json_error, read_json
from .messenger_events import push

KEY = "billing"
BALANCE_CHANGED = "billing_balance_changed"
PLANCK_PER_MICRO_ZRV = 1_000_000
RECENT_TX = 5

FEATURE_ORDER = ("voice_assistant", "web_search", "ai_twin", "outbound_call", "whisper_transcribe", "meeting_summary")

_DEFAULT_PACKAGES = [
    {"id": "starter", "amountPlanck": "1000000000", "priceEurCents": 499,
     "label": {"ru": "Стартовый", "en": "Starter"},
     "highlights": {"ru": ["1000 μZRV", "Голосовой ассистент"], "en": ["1000 μZRV", "Voice assistant"]}},
    {"id": "standard", "amountPlanck": "5000000000", "priceEurCents": 1990,
     "label": {"ru": "Стандарт", "en": "Standard"},
     "highlights": {"ru": ["5000 μZRV", "Все AI-функции"], "en": ["5000 μZRV", "Every AI feature"]}},
    {"id": "pro", "amountPlanck": "20000000000", "priceEurCents": 4990,
     "label": {"ru": "Про", "en": "Pro"},
     "highlights": {"ru": ["20000 μZRV", "Для команд"], "en": ["20000 μZRV", "For teams"]}},
]

_DEFAULT_PRICEBOOK = [
    {"featureKey": "voice_assistant", "unit": "minute", "costUsdPerUnit": "0.06", "markupMultiplier": "1.5",
     "minReservePlanck": "600000"},
    {"featureKey": "web_search", "unit": "request", "costUsdPerUnit": "0.005", "markupMultiplier": "2",
     "minReservePlanck": "50000"},
    {"featureKey": "whisper_transcribe", "unit": "minute", "costUsdPerUnit": "0.006", "markupMultiplier": "1.5",
     "minReservePlanck": "60000"},
    {"featureKey": "meeting_summary", "unit": "tokens", "costUsdPerUnit": "0.00001", "markupMultiplier": "2",
     "minReservePlanck": "100000"},
]


def _now():
    return datetime.now(timezone.utc).isoformat(timespec="microseconds").replace("+00:00", "Z")


def micro_zrv(planck):
    """The μZRV text of a planck amount: no rounding, no grouping, trailing zeros dropped."""
    sign = "-" if planck < 0 else ""
    whole, rest = divmod(abs(planck), PLANCK_PER_MICRO_ZRV)
    if rest == 0:
        return f"{sign}{whole}"
    return f"{sign}{whole}." + f"{rest:06d}".rstrip("0")


def _data(state):
    return state.data.setdefault(KEY, _fresh())


def _fresh():
    return {"accounts": {}, "packages": [dict(p) for p in _DEFAULT_PACKAGES],
            "pricebook": [dict(i) for i in _DEFAULT_PRICEBOOK], "reserve": 0}


def _account(state, user_id):
    accounts = _data(state)["accounts"]
    if user_id not in accounts:
        accounts[user_id] = {
            "balance": 0,
            "operations": [],  # newest first
            "toggles": [{"featureKey": key, "enabled": True} for key in FEATURE_ORDER],
        }
    return accounts[user_id]


def _reset(state):
    state.data[KEY] = _fresh()
    user_id = state.demo.get("userId")
    if not user_id:
        return
    # The demo wallet: one top-up and a few metered operations.
    account = _account(state, user_id)
    account["balance"] = 1_234_500_000
    account["operations"] = [
        {"id": "demo-tx-3", "type": "SPEND", "amountPlanck": "-3500000", "featureKey": "web_search",
         "sessionId": None, "createdAt": "2026-03-05T10:42:00Z", "status": "COMPLETED", "metadata": None},
        {"id": "demo-tx-2", "type": "SPEND", "amountPlanck": "-762000000", "featureKey": "voice_assistant",
         "sessionId": "demo-session", "createdAt": "2026-03-04T18:15:00Z", "status": "COMPLETED",
         "metadata": {"durationSec": 420}},
        {"id": "demo-tx-1", "type": "TOPUP", "amountPlanck": "2000000000", "featureKey": None,
         "sessionId": None, "createdAt": "2026-03-01T09:00:00Z", "status": "COMPLETED", "metadata": None},
    ]


# ---- what other modules use -------------------------------------------------------------------

def balance_of(state, user_id):
    """The user's balance in planck (an int)."""
    return _account(state, user_id)["balance"]


def reserve_planck(state):
    """The balance a metered feature needs before it starts (an int; tests set it)."""
    return _data(state)["reserve"]


def require_funds(state, user_id, feature_key=None):
    """Raises the 402 insufficient-funds answer when the user's balance is below the reserve."""
    available, required = balance_of(state, user_id), reserve_planck(state)
    if available >= required:
        return
    body = dict(error_body(402, "insufficient_funds", "Insufficient funds"),
                requiredPlanck=str(required), availablePlanck=str(available))
    if feature_key is not None:
        body["featureKey"] = feature_key
    raise JsonError(402, body)


async def book(state, user_id, tx_type, amount_planck, *, reason, feature_key=None, session_id=None, metadata=None):
    """Books an operation of `amount_planck` (negative for a debit), moves the balance and emits
    "billing_balance_changed" to the user's sockets; answers the operation."""
    account = _account(state, user_id)
    account["balance"] += amount_planck
    operation = {"id": str(uuid.uuid4()), "type": tx_type, "amountPlanck": str(amount_planck),
                 "featureKey": feature_key, "sessionId": session_id, "createdAt": _now(), "status": "COMPLETED",
                 "metadata": metadata}
    account["operations"].insert(0, operation)
    await push(state, [user_id], BALANCE_CHANGED,
               {"balancePlanck": str(account["balance"]), "reason": reason, "txId": operation["id"]})
    return operation


# ---- endpoints ----------------------------------------------------------------------------------

@requires_auth
async def get_balance(request):
    state = state_of(request)
    account = _account(state, request["user_id"])
    return web.json_response({
        "balancePlanck": str(account["balance"]),
        "balanceMicroZrv": micro_zrv(account["balance"]),
        "custodialAddress": "zorva1" + request["user_id"].replace("-", "")[:24],
        "recentTx": account["operations"][:RECENT_TX],
    })


@requires_auth
async def get_packages(request):
    return web.json_response(_data(state_of(request))["packages"])


def _package(state, package_id):
    for package in _data(state)["packages"]:
        if isinstance(package, dict) and package.get("id") == package_id:
            return package
    raise json_error(404, "not_found", "Unknown package")


@requires_auth
async def purchase(request):
    state = state_of(request)
    package = _package(state, request.match_info["package_id"])
    try:
        amount = int(package.get("amountPlanck"))
    except (TypeError, ValueError):
        raise json_error(500, "internal_server_error", "Package has no amount")
    operation = await book(state, request["user_id"], "TOPUP", amount, reason="topup",
                           metadata={"packageId": package["id"]})
    return web.json_response({"ok": True, "txId": operation["id"],
                              "balancePlanck": str(balance_of(state, request["user_id"]))})


@requires_auth
async def get_transactions(request):
    return web.json_response(_account(state_of(request), request["user_id"])["operations"])


@requires_auth
async def get_pricebook(request):
    return web.json_response(_data(state_of(request))["pricebook"])


@requires_auth
async def get_toggles(request):
    return web.json_response(_account(state_of(request), request["user_id"])["toggles"])


@requires_auth
async def set_toggle(request):
    state = state_of(request)
    body = await read_json(request)
    if set(body) != {"enabled"} or not isinstance(body["enabled"], bool):
        raise bad_request('Body must be {"enabled": true|false}')
    key = request.match_info["feature_key"]
    for toggle in _account(state, request["user_id"])["toggles"]:
        if isinstance(toggle, dict) and toggle.get("featureKey") == key:
            toggle["enabled"] = body["enabled"]
            return web.json_response(toggle)
    raise json_error(404, "not_found", "Unknown feature")


# ---- control API ----------------------------------------------------------------------------

def _user(state, body):
    user_id = body.get("userId")
    if not isinstance(user_id, str) or user_id not in state.users:
        raise json_error(404, "not_found", "No such user")
    return user_id


def _planck(body, key):
    value = body.get(key)
    if isinstance(value, bool):
        raise bad_request(f"{key} must be a whole number of planck")
    if isinstance(value, str) and value.lstrip("-").isdigit() and value.isascii():
        return int(value)
    if isinstance(value, int):
        return value
    raise bad_request(f"{key} must be a whole number of planck")


def _list(body, key):
    value = body.get(key)
    if not isinstance(value, list):
        raise bad_request(f"{key} must be a list")
    return value


async def control_balance(request):
    state = state_of(request)
    body = await read_json(request)
    _account(state, _user(state, body))["balance"] = _planck(body, "balancePlanck")
    return web.json_response({"ok": True})


async def control_packages(request):
    state = state_of(request)
    _data(state)["packages"] = _list(await read_json(request), "packages")
    return web.json_response({"ok": True})


async def control_operations(request):
    state = state_of(request)
    body = await read_json(request)
    _account(state, _user(state, body))["operations"] = _list(body, "operations")
    return web.json_response({"ok": True})


async def control_pricebook(request):
    state = state_of(request)
    _data(state)["pricebook"] = _list(await read_json(request), "items")
    return web.json_response({"ok": True})


async def control_toggles(request):
    state = state_of(request)
    body = await read_json(request)
    _account(state, _user(state, body))["toggles"] = _list(body, "toggles")
    return web.json_response({"ok": True})


async def control_reserve(request):
    state = state_of(request)
    _data(state)["reserve"] = _planck(await read_json(request), "reservePlanck")
    return web.json_response({"ok": True})


async def control_state(request):
    state = state_of(request)
    user_id = _user(state, {"userId": request.query.get("userId")})
    account = _account(state, user_id)
    return web.json_response({"balancePlanck": str(account["balance"]), "operations": account["operations"],
                              "toggles": account["toggles"], "reservePlanck": str(reserve_planck(state))})


def setup(app, state):
    state.on_reset(_reset)
    app.router.add_get("/billing/balance", get_balance)
    app.router.add_get("/billing/packages", get_packages)
    app.router.add_post("/billing/purchase/{package_id}", purchase)
    app.router.add_get("/billing/transactions", get_transactions)
    app.router.add_get("/billing/pricebook", get_pricebook)
    app.router.add_get("/billing/settings/toggles", get_toggles)
    app.router.add_patch("/billing/settings/toggles/{feature_key}", set_toggle)
    control = PREFIX + "/billing/"
    app.router.add_post(control + "balance", control_balance)
    app.router.add_post(control + "packages", control_packages)
    app.router.add_post(control + "operations", control_operations)
    app.router.add_post(control + "pricebook", control_pricebook)
    app.router.add_post(control + "toggles", control_toggles)
    app.router.add_post(control + "reserve", control_reserve)
    app.router.add_get(control + "state", control_state)
