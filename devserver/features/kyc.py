"""Identity verification (KYC) of the signed-in user.

- GET /kyc/status: {"status" (UNVERIFIED, PENDING, VERIFIED or REJECTED), "rejectionReason",
  "verifiedAt", "inProgress"}.
- POST /kyc/start {}: creates the vendor applicant and answers {"applicantId", "webSdkUrl",
  "sdkBaseUrl", "status", "expiresAt"}; an unverified user is then "inProgress". A verified user is
  409.
- GET /kyc/applicant-data: the vendor's applicant record of a verified user; 404 with a sentence
  until the user is verified.
- GET /kyc/websdk/{token}: the vendor's web flow as the browser sees it, served here so that a
  local run can finish it: a page with one button; POST /kyc/websdk/{token} (the button) submits the
  documents: the user's status becomes PENDING. The token is handed out by the start and names the
  user; an unknown one is 404. Unless a test set another "webSdkUrl", the start answers this page's
  address on the server's own host.

Control API (tests):
- POST /__test__/kyc {"userId", "status"?, "rejectionReason"?, "verifiedAt"?, "inProgress"?,
  "applicant"?, "webSdkUrl"?}: sets the user's verification as given ("inProgress" may be any JSON
  value, to try clients on odd answers; "webSdkUrl" is what the next starts answer, "" allowed).
"""

import html
import secrets
import uuid

from aiohttp import web

from ..auth import requires_auth, state_of
from ..control import PREFIX
from ..errors import bad_request, json_error, read_json

KEY = "kyc"
STATUSES = ("UNVERIFIED", "PENDING", "VERIFIED", "REJECTED")
# A record's "webSdkUrl" of None: the start answers this server's own page of the flow.
OWN_PAGE = None


def _reset(state):
    state.data[KEY] = {}
    state.data[KEY + ".tokens"] = {}


def _of(state, user_id):
    records = state.data.setdefault(KEY, {})
    return records.setdefault(user_id, {"status": "UNVERIFIED", "rejectionReason": None, "verifiedAt": None,
                                        "inProgress": False, "applicant": None, "webSdkUrl": OWN_PAGE})


def _tokens(state):
    return state.data.setdefault(KEY + ".tokens", {})


def _default_applicant(state, user_id):
    user = state.users.get(user_id, {})
    return {
        "applicantId": "app-" + user_id[:8],
        "createdAt": "2024-01-03T09:00:00Z",
        "reviewStatus": "completed",
        "reviewResult": {"reviewAnswer": "GREEN", "rejectLabels": []},
        "info": {"firstName": user.get("firstName") or None, "lastName": user.get("lastName") or None,
                 "dob": "1990-04-12", "country": "RUS", "nationality": "RUS", "gender": "M"},
        "addresses": [{"street": "Tverskaya", "buildingNumber": "1", "flatNumber": "12", "town": "Moscow",
                       "postCode": "125009", "country": "RUS"}],
        "idDocs": [{"idDocType": "PASSPORT", "number": "4510 123456", "firstName": user.get("firstName") or None,
                    "lastName": user.get("lastName") or None, "issuedDate": "2015-06-01",
                    "validUntil": "2035-06-01", "country": "RUS"}],
    }


@requires_auth
async def status(request):
    record = _of(state_of(request), request["user_id"])
    return web.json_response({k: record[k] for k in ("status", "rejectionReason", "verifiedAt", "inProgress")})


@requires_auth
async def start(request):
    state = state_of(request)
    await read_json(request)
    record = _of(state, request["user_id"])
    if record["status"] == "VERIFIED":
        raise json_error(409, "conflict", "Your identity is already verified")
    if record["status"] == "UNVERIFIED":
        record["inProgress"] = True
    url = record["webSdkUrl"]
    if url is OWN_PAGE:
        token = secrets.token_urlsafe(16)
        _tokens(state)[token] = request["user_id"]
        url = f"{request.scheme}://{request.host}/kyc/websdk/{token}"
    return web.json_response({"applicantId": "app-" + request["user_id"][:8], "webSdkUrl": url,
                              "sdkBaseUrl": "https://verify.zorva.local", "status": "init",
                              "expiresAt": "2099-01-01T00:00:00Z", "requestId": str(uuid.uuid4())})


@requires_auth
async def applicant_data(request):
    state = state_of(request)
    record = _of(state, request["user_id"])
    if record["status"] != "VERIFIED":
        raise json_error(404, "not_found", "Verification data is available once you are verified")
    return web.json_response(record["applicant"] or _default_applicant(state, request["user_id"]))


_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Zorva ID verification</title></head>
<body style="font-family: sans-serif; max-width: 32em; margin: 4em auto; text-align: center">
<h1>Identity verification</h1>
<p>{message}</p>
{form}
</body></html>
"""


def _own_page_user(request):
    state = state_of(request)
    user_id = _tokens(state).get(request.match_info["token"])
    if user_id is None:
        raise json_error(404, "not_found", "No such verification")
    return state, user_id


async def websdk_page(request):
    state, user_id = _own_page_user(request)
    record = _of(state, user_id)
    if record["status"] in ("PENDING", "VERIFIED"):
        body = _PAGE.format(message="Your documents were submitted. Return to the app.", form="")
    else:
        form = ('<form method="post"><button type="submit" style="font-size: 1.2em">'
                "Submit documents</button></form>")
        body = _PAGE.format(message=html.escape("This local page stands in for the vendor's form."), form=form)
    return web.Response(text=body, content_type="text/html")


async def websdk_submit(request):
    state, user_id = _own_page_user(request)
    record = _of(state, user_id)
    if record["status"] != "VERIFIED":
        record["status"] = "PENDING"
        record["inProgress"] = False
        record["rejectionReason"] = None
    return web.Response(text=_PAGE.format(message="Your documents were submitted. Return to the app.", form=""),
                        content_type="text/html")


async def set_kyc(request):
    state = state_of(request)
    body = await read_json(request, required=("userId",))
    if body["userId"] not in state.users:
        raise json_error(404, "not_found", "No such user")
    record = _of(state, body["userId"])
    if "status" in body:
        if body["status"] not in STATUSES:
            raise bad_request("status is not one of " + ", ".join(STATUSES))
        record["status"] = body["status"]
    for key in ("rejectionReason", "verifiedAt", "inProgress", "applicant", "webSdkUrl"):
        if key in body:
            record[key] = body[key]
    return web.json_response({"ok": True})


def setup(app, state):
    state.on_reset(_reset)
    app.router.add_get("/kyc/status", status)
    app.router.add_post("/kyc/start", start)
    app.router.add_get("/kyc/applicant-data", applicant_data)
    app.router.add_get("/kyc/websdk/{token}", websdk_page)
    app.router.add_post("/kyc/websdk/{token}", websdk_submit)
    app.router.add_post(PREFIX + "/kyc", set_kyc)
