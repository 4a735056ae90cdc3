"""The realtime side of device approval: the account's signed-in devices hear of a sign-in that
waits for them, and of its end, on "/messenger". Only the sockets of the account that is signing in
get either event (its room ``user:<id>``); the device that is signing in has no socket of that
account yet.

| event | payload | when |
| --- | --- | --- |
| `device_approval_request` | `{"approvalId", "userId", "deviceInfo", "ip", "location", "expiresIn"}` | a sign-in from an untrusted device starts waiting |
| `device_approval_settled` | `{"approvalId", "userId", "status"}` | it was approved, rejected, claimed or expired by the control API |

The approval module (device_approval.py) calls these as its approvals change; its control API can
send a request again.
"""

from ..realtime import MESSENGER, user_room

REQUEST_EVENT = "device_approval_request"
SETTLED_EVENT = "device_approval_settled"


def request_payload(approval, seconds_left):
    return {"approvalId": approval["id"], "userId": approval["userId"], "deviceInfo": approval["deviceInfo"],
            "ip": approval["ip"], "location": approval["location"], "expiresIn": seconds_left}


async def announce_request(state, approval, seconds_left, to_user=None):
    """Tells the account's signed-in devices that `approval` waits for one of them."""
    if state.sio is None:
        return
    await state.sio.emit(REQUEST_EVENT, request_payload(approval, seconds_left),
                         room=user_room(to_user or approval["userId"]), namespace=MESSENGER)


async def announce_settled(state, approval):
    """Tells the account's signed-in devices that `approval` no longer waits."""
    if state.sio is None:
        return
    await state.sio.emit(SETTLED_EVENT, {"approvalId": approval["id"], "userId": approval["userId"],
                                         "status": approval["status"]},
                         room=user_room(approval["userId"]), namespace=MESSENGER)

