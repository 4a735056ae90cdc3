"""What an organisation invitation offers, read before it is accepted.

- GET /tenant/invites/{token}: {"tenantId", "tenantName", "role", "inviter"}, where "inviter" is
  {"id", "email", "firstName", "lastName"} of the member who sent it, or null for an invitation
  nobody in particular sent (minted by the control API without "inviterId"). Signed-in users only
  (401 otherwise); the token is the only key to it, as for accepting. A token that is unknown,
  already used or whose organisation is gone is 404 with "This invitation is no longer valid".
  Reading changes nothing: the invitation stays open.

The invitations themselves live in `features/tenant.py`, which records the inviter.
"""

from aiohttp import web

from ..auth import requires_auth, state_of
from ..errors import json_error
from .tenant import tenant_data


def _person(state, user_id):
    user = state.users.get(user_id) if user_id else None
    if user is None:
        return None
    return {"id": user_id, "email": user.get("email", ""),
            "firstName": user.get("firstName") or None, "lastName": user.get("lastName") or None}


@requires_auth
async def invitation_details(request):
    state = state_of(request)
    data = tenant_data(state)
    invitation = data["invitations"].get(request.match_info["token"])
    tenant = data["tenants"].get(invitation["tenantId"]) if invitation else None
    if tenant is None:
        raise json_error(404, "not_found", "This invitation is no longer valid")
    return web.json_response({"tenantId": tenant["id"], "tenantName": tenant["name"], "role": invitation["role"],
                              "inviter": _person(state, invitation.get("inviterId"))})


def setup(app, state):
    app.router.add_get("/tenant/invites/{token}", invitation_details)
