"""Organisations (tenants): their members and roles, invitations and business verification (KYB).

Roles are OWNER, ADMIN, OPERATOR and VIEWER; "kybStatus" is UNVERIFIED, PENDING, VERIFIED or
REJECTED. An organisation travels as {"id", "name", "description", "logoUrl", "website",
"contactEmail", "contactPhone", "legalAddress", "kybStatus", "role" (the caller's), "members":
[{"id" (membership id), "role", "user": {"id", "email", "firstName", "lastName"}}]}.

- GET /tenant: the caller's organisations, oldest first.
- POST /tenant {"name", "email"?, "website"?, "legalAddress"?}: a new organisation with the caller
  as its owner; a missing or blank name is 400. Answers the organisation.
- GET /tenant/{id}: one organisation; 404 when unknown, 403 for a non-member.
- PUT /tenant/{id} {"name"?, "email"?, "website"?, "legalAddress"?}: owners and admins change the
  given fields (a blank name is 400); answers the organisation.
- POST /tenant/{id}/members/invite {"email", "role"}: owners and admins invite an address (it must
  hold an "@") as ADMIN, OPERATOR or VIEWER; the invitation's token is journalled in the answer, and
  the caller is recorded as its inviter (read by `features/tenant_invitation.py`).
- PUT /tenant/{id}/members/{memberId}/role {"role"}: owners and admins give a member (named by its
  user id or its membership id) the role ADMIN, OPERATOR or VIEWER; the owner's role never changes.
- DELETE /tenant/{id}/members/{memberId}: owners and admins remove a member; never the owner.
- POST /tenant/invites/{token}/accept: the caller joins the invitation's organisation with its role;
  an unknown token is 404 with the sentence "This invitation is no longer valid".
- POST /tenant/{id}/kyb/start: the owner starts business verification; answers {"webSdkUrl"}.

Forbidden changes are 403 with a sentence, bad bodies 400.

Control API (tests):
- POST /__test__/tenant/seed {"name", "members": {userId: role}, "id"?, "kybStatus"?, "website"?,
  "contactEmail"?, "contactPhone"?, "legalAddress"?, "description"?}: an organisation as given;
  answers {"id"} (members in the order given, ids "m-<n>").
- POST /__test__/tenant/invitations {"tenantId", "token"?, "email"?, "role"?, "inviterId"?}: mints
  an invitation (VIEWER unless given) sent by `inviterId` (nobody when missing); answers {"token"}.
- POST /__test__/tenant/kyb {"tenantId", "kybStatus"}: sets the verification state.
- POST /__test__/tenant/kyb-url {"webSdkUrl"}: what "kyb/start" answers from now on ("" allowed).

With --seed demo the demo user owns "Zorva Labs" (Anna Petrova admin, Boris Kuzmin viewer) and is a
viewer of "Northwind Partners" (owned by Anna, verified).
"""

import itertools
import secrets
import uuid

from aiohttp import web

from ..auth import requires_auth, state_of
from ..control import PREFIX
from ..errors import bad_request, json_error, read_json

KEY = "tenant"
ROLES = ("OWNER", "ADMIN", "OPERATOR", "VIEWER")
GRANTABLE = ("ADMIN", "OPERATOR", "VIEWER")
KYB = ("UNVERIFIED", "PENDING", "VERIFIED", "REJECTED")
DEFAULT_KYB_URL = "https://verify.zorva.local/kyb/websdk"


def _data(state):
    return state.data.setdefault(KEY, _empty())


def tenant_data(state):
    """The organisations and open invitations, for the modules that read them."""
    return _data(state)


def _empty():
    return {"tenants": {}, "invitations": {}, "kybUrl": DEFAULT_KYB_URL, "ids": itertools.count(1)}


def _new_tenant(data, name, **fields):
    tenant_id = fields.pop("id", None) or str(uuid.uuid4())
    tenant = {"id": tenant_id, "name": name, "description": None, "logoUrl": None, "website": None,
              "contactEmail": None, "contactPhone": None, "legalAddress": None, "kybStatus": "UNVERIFIED",
              "members": []}
    tenant.update(fields)
    data["tenants"][tenant_id] = tenant
    return tenant


def _add_member(data, tenant, user_id, role):
    tenant["members"].append({"id": f"m-{next(data['ids'])}", "userId": user_id, "role": role})


def _reset(state):
    state.data[KEY] = _empty()
    demo = state.demo.get("userId")
    if state.seed not in ("demo", "demo-home") or not demo:
        return
    data = _data(state)
    anna = state.user_by_email("anna@zorva.local") or state.add_user(
        email="anna@zorva.local", username="anna", firstName="Anna", lastName="Petrova")
    boris = state.user_by_email("boris@zorva.local") or state.add_user(
        email="boris@zorva.local", username="boris", firstName="Boris", lastName="Kuzmin")
    labs = _new_tenant(data, "Zorva Labs", description="Research and product team of the Zorva ecosystem.",
                       website="https://labs.zorva.local", contactEmail="hello@labs.zorva.local",
                       contactPhone="+7 495 000-00-00", legalAddress="Moscow, Tverskaya 1")
    _add_member(data, labs, demo, "OWNER")
    _add_member(data, labs, anna["id"], "ADMIN")
    _add_member(data, labs, boris["id"], "VIEWER")
    north = _new_tenant(data, "Northwind Partners", kybStatus="VERIFIED", contactEmail="office@northwind.local")
    _add_member(data, north, anna["id"], "OWNER")
    _add_member(data, north, demo, "VIEWER")


def _member_of(tenant, user_id):
    return next((m for m in tenant["members"] if m["userId"] == user_id), None)


def _view(state, tenant, user_id):
    mine = _member_of(tenant, user_id)
    members = []
    for member in tenant["members"]:
        user = state.users.get(member["userId"], {})
        members.append({"id": member["id"], "role": member["role"],
                        "user": {"id": member["userId"], "email": user.get("email", ""),
                                 "firstName": user.get("firstName") or None, "lastName": user.get("lastName") or None}})
    view = {k: tenant[k] for k in ("id", "name", "description", "logoUrl", "website", "contactEmail",
                                   "contactPhone", "legalAddress", "kybStatus")}
    view["role"] = mine["role"] if mine else None
    view["members"] = members
    return view


def _tenant_for(request, *, manage=False, owner=False):
    state = state_of(request)
    tenant = _data(state)["tenants"].get(request.match_info["tenant_id"])
    if tenant is None:
        raise json_error(404, "not_found", "Organization not found")
    mine = _member_of(tenant, request["user_id"])
    if mine is None:
        raise json_error(403, "forbidden", "You are not a member of this organization")
    if owner and mine["role"] != "OWNER":
        raise json_error(403, "forbidden", "Only the owner can do this")
    if manage and mine["role"] not in ("OWNER", "ADMIN"):
        raise json_error(403, "forbidden", "Only owners and admins can manage this organization")
    return state, tenant


def _text(body, key, *, required=False):
    value = body.get(key)
    if value is None:
        if required:
            raise bad_request(f"Missing field: {key}")
        return None
    if not isinstance(value, str):
        raise bad_request(f"{key} must be a string")
    return value


def _grantable_role(body):
    role = body.get("role")
    if role not in GRANTABLE:
        raise bad_request("role must be one of ADMIN, OPERATOR, VIEWER")
    return role


def _apply_fields(tenant, body):
    name = _text(body, "name")
    if name is not None:
        if not name.strip():
            raise bad_request("Organization name is required")
        tenant["name"] = name
    for key, field in (("email", "contactEmail"), ("website", "website"), ("legalAddress", "legalAddress")):
        value = _text(body, key)
        if value is not None:
            tenant[field] = value


@requires_auth
async def list_tenants(request):
    state = state_of(request)
    user_id = request["user_id"]
    mine = [t for t in _data(state)["tenants"].values() if _member_of(t, user_id)]
    return web.json_response([_view(state, t, user_id) for t in mine])


@requires_auth
async def create_tenant(request):
    state = state_of(request)
    body = await read_json(request)
    name = _text(body, "name")
    if name is None or not name.strip():
        raise bad_request("Organization name is required")
    data = _data(state)
    tenant = _new_tenant(data, name)
    _apply_fields(tenant, body)
    _add_member(data, tenant, request["user_id"], "OWNER")
    return web.json_response(_view(state, tenant, request["user_id"]), status=201)


@requires_auth
async def get_tenant(request):
    state, tenant = _tenant_for(request)
    return web.json_response(_view(state, tenant, request["user_id"]))


@requires_auth
async def update_tenant(request):
    state, tenant = _tenant_for(request, manage=True)
    body = await read_json(request)
    _apply_fields(tenant, body)
    return web.json_response(_view(state, tenant, request["user_id"]))


@requires_auth
async def invite_member(request):
    state, tenant = _tenant_for(request, manage=True)
    body = await read_json(request)
    email = _text(body, "email", required=True)
    if "@" not in email:
        raise bad_request("A valid e-mail address is required")
    role = _grantable_role(body)
    token = secrets.token_urlsafe(12)
    _data(state)["invitations"][token] = {"tenantId": tenant["id"], "email": email.strip(), "role": role,
                                          "inviterId": request["user_id"]}
    return web.json_response({"ok": True, "token": token}, status=201)


def _target(tenant, member_id):
    member = next((m for m in tenant["members"] if member_id in (m["userId"], m["id"])), None)
    if member is None:
        raise json_error(404, "not_found", "Member not found")
    if member["role"] == "OWNER":
        raise json_error(403, "forbidden", "The owner's membership cannot be changed")
    return member


@requires_auth
async def change_role(request):
    _state, tenant = _tenant_for(request, manage=True)
    body = await read_json(request)
    role = _grantable_role(body)
    _target(tenant, request.match_info["member_id"])["role"] = role
    return web.json_response({"ok": True})


@requires_auth
async def remove_member(request):
    _state, tenant = _tenant_for(request, manage=True)
    tenant["members"].remove(_target(tenant, request.match_info["member_id"]))
    return web.json_response({"ok": True})


@requires_auth
async def accept_invite(request):
    state = state_of(request)
    data = _data(state)
    invitation = data["invitations"].pop(request.match_info["token"], None)
    tenant = data["tenants"].get(invitation["tenantId"]) if invitation else None
    if tenant is None:
        raise json_error(404, "not_found", "This invitation is no longer valid")
    if not _member_of(tenant, request["user_id"]):
        _add_member(data, tenant, request["user_id"], invitation["role"])
    return web.json_response({"ok": True, "tenantId": tenant["id"]})


@requires_auth
async def start_kyb(request):
    state, _tenant = _tenant_for(request, owner=True)
    return web.json_response({"webSdkUrl": _data(state)["kybUrl"]})


# ---- control API ----------------------------------------------------------------------------

def _control_tenant(state, body):
    tenant = _data(state)["tenants"].get(body.get("tenantId"))
    if tenant is None:
        raise json_error(404, "not_found", "No such organization")
    return tenant


async def seed_tenant(request):
    state = state_of(request)
    body = await read_json(request, required=("name",))
    members = body.get("members") or {}
    if not isinstance(members, dict) or any(r not in ROLES or u not in state.users for u, r in members.items()):
        raise bad_request("members must map known user ids to roles")
    kyb = body.get("kybStatus", "UNVERIFIED")
    if kyb not in KYB:
        raise bad_request("kybStatus is not one of " + ", ".join(KYB))
    fields = {k: body[k] for k in ("id", "description", "website", "contactEmail", "contactPhone", "legalAddress")
              if k in body}
    data = _data(state)
    tenant = _new_tenant(data, body["name"], kybStatus=kyb, **fields)
    for user_id, role in members.items():
        _add_member(data, tenant, user_id, role)
    return web.json_response({"id": tenant["id"]})


async def seed_invitation(request):
    state = state_of(request)
    body = await read_json(request, required=("tenantId",))
    tenant = _control_tenant(state, body)
    role = body.get("role", "VIEWER")
    if role not in GRANTABLE:
        raise bad_request("role must be one of ADMIN, OPERATOR, VIEWER")
    token = body.get("token") or secrets.token_urlsafe(12)
    inviter = body.get("inviterId")
    if inviter is not None and inviter not in state.users:
        raise bad_request("inviterId must be a known user id")
    _data(state)["invitations"][token] = {"tenantId": tenant["id"], "email": body.get("email", ""), "role": role,
                                          "inviterId": inviter}
    return web.json_response({"token": token})


async def set_kyb(request):
    state = state_of(request)
    body = await read_json(request, required=("tenantId", "kybStatus"))
    if body["kybStatus"] not in KYB:
        raise bad_request("kybStatus is not one of " + ", ".join(KYB))
    _control_tenant(state, body)["kybStatus"] = body["kybStatus"]
    return web.json_response({"ok": True})


async def set_kyb_url(request):
    state = state_of(request)
    body = await read_json(request)
    url = body.get("webSdkUrl")
    if not isinstance(url, str):
        raise bad_request("webSdkUrl must be a string")
    _data(state)["kybUrl"] = url
    return web.json_response({"ok": True})


def setup(app, state):
    state.on_reset(_reset)
    app.router.add_get("/tenant", list_tenants)
    app.router.add_post("/tenant", create_tenant)
    app.router.add_post("/tenant/invites/{token}/accept", accept_invite)
    app.router.add_get("/tenant/{tenant_id}", get_tenant)
    app.router.add_put("/tenant/{tenant_id}", update_tenant)
    app.router.add_post("/tenant/{tenant_id}/members/invite", invite_member)
    app.router.add_put("/tenant/{tenant_id}/members/{member_id}/role", change_role)
    app.router.add_delete("/tenant/{tenant_id}/members/{member_id}", remove_member)
    app.router.add_post("/tenant/{tenant_id}/kyb/start", start_kyb)
    app.router.add_post(PREFIX + "/tenant/seed", seed_tenant)
    app.router.add_post(PREFIX + "/tenant/invitations", seed_invitation)
    app.router.add_post(PREFIX + "/tenant/kyb", set_kyb)
    app.router.add_post(PREFIX + "/tenant/kyb-url", set_kyb_url)
