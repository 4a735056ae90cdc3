"""Who gets a room's token, and how fast a stranger may guess a room's password or a public code,
over a real loopback server and real Socket.IO clients.

Run from the repository root: /usr/bin/python3 -m unittest discover -s devserver/tests -t .
"""

import asyncio
import re
import unittest

import socketio
from aiohttp.test_utils import TestClient, TestServer

from devserver.app import create_app
from devserver.features import rooms


class RoomAccessTest(unittest.IsolatedAsyncioTestCase):
    async def asyncSetUp(self):
        self.app = create_app()
        self.client = TestClient(TestServer(self.app, host="127.0.0.1"))
        await self.client.start_server()
        self.sockets = []
        self.clock = [1000.0]
        self.app[rooms.THROTTLE_KEY].now = lambda: self.clock[0]

    async def asyncTearDown(self):
        for sio in self.sockets:
            await sio.disconnect()
        await self.client.close()

    async def user(self, name):
        answer = await self.client.post("/__test__/tokens", json={"firstName": name})
        self.assertEqual(answer.status, 200)
        return await answer.json()

    async def post(self, who, path, body=None):
        headers = {"Authorization": "Bearer " + who["accessToken"]} if who else {}
        return await self.client.post(path, json=body or {}, headers=headers)

    async def conversation(self, *members):
        seeded = await self.client.post("/__test__/messenger/seed", json={"conversations": [
            {"members": {m["userId"]: "MEMBER" for m in members}}]})
        return (await seeded.json())["conversations"][0]

    async def socket(self, who):
        sio = socketio.AsyncClient()
        errors = []
        sio.on("error", errors.append, namespace="/messenger")
        await sio.connect(str(self.client.make_url("/")), namespaces=["/messenger"],
                          auth={"token": who["accessToken"]}, transports=["websocket"])
        self.sockets.append(sio)
        return sio, errors

    async def room(self, who, body=None):
        answer = await self.post(who, "/voice/rooms", body)
        self.assertEqual(answer.status, 200, await answer.text())
        return (await answer.json())["roomName"]

    async def join_status(self, who, room):
        return (await self.post(who, f"/voice/rooms/{room}/join")).status

    async def test_a_room_is_entered_only_by_the_people_it_is_for(self):
        ann, bob, cy, eve = [await self.user(n) for n in ("Ann", "Bob", "Cy", "Eve")]
        ann_bob = await self.conversation(ann, bob)
        cy_eve = await self.conversation(cy, eve)
        own = await self.room(ann)
        for_chat = await self.room(ann, {"conversationId": ann_bob})

        self.assertEqual(await self.join_status(ann, own), 200)
        self.assertEqual(await self.join_status(bob, own), 403)  # the stranger of the old "room-1"
        self.assertEqual(await self.join_status(bob, for_chat), 200)
        self.assertEqual(await self.join_status(cy, for_chat), 403)
        self.assertEqual(await self.join_status(cy, "room-1"), 404)

        # Calling a conversation from a room opens it to that conversation's members; somebody who
        # never joined the room cannot open it to anyone, nor add a person to it.
        ann_socket, ann_errors = await self.socket(ann)
        cy_socket, cy_errors = await self.socket(cy)
        await cy_socket.emit("call_invite", {"conversationId": cy_eve, "roomName": own}, namespace="/messenger")
        await cy_socket.emit("call_invite", {"conversationId": "", "roomName": own, "inviteeId": eve["userId"]},
                             namespace="/messenger")
        await asyncio.sleep(0.3)
        self.assertEqual(await self.join_status(eve, own), 403)
        await ann_socket.emit("call_invite", {"conversationId": ann_bob, "roomName": own}, namespace="/messenger")
        await ann_socket.emit("call_invite", {"conversationId": "", "roomName": own, "inviteeId": cy["userId"]},
                              namespace="/messenger")
        await asyncio.sleep(0.3)
        self.assertEqual(ann_errors, [])
        self.assertEqual(await self.join_status(bob, own), 200)
        self.assertEqual(await self.join_status(cy, own), 200)
        self.assertEqual(await self.join_status(eve, own), 403)

        # A public room's code holder comes back by the room's name, as a reconnect does.
        made = await (await self.post(ann, "/voice/rooms/public", {"title": "Daily"})).json()
        public = await (await self.post(eve, f"/voice/rooms/public/{made['code']}/join-auth")).json()
        self.assertEqual(await self.join_status(cy, public["roomName"]), 403)
        self.assertEqual(await self.join_status(eve, public["roomName"]), 200)

    async def test_room_names_and_codes_cannot_be_guessed(self):
        ann = await self.user("Ann")
        names = [await self.room(ann) for _ in range(3)]
        codes = [(await (await self.post(ann, path, body)).json())["code"]
                 for path, body in (("/voice/rooms/public", {"title": "T"}), ("/voice/rooms/temporary", None))]
        my = await self.client.get("/voice/rooms/my", headers={"Authorization": "Bearer " + ann["accessToken"]})
        codes.append((await my.json())["code"])
        for value in names + codes:
            # 16 characters of base64url: 96 random bits, safe in a path and a link.
            self.assertRegex(value.removeprefix("room-"), re.compile(r"^[A-Za-z0-9_-]{16}$"))
        self.assertEqual(len(set(names + codes)), 6)

    async def test_wrong_passwords_and_unknown_codes_are_slowed(self):
        ann, bob = await self.user("Ann"), await self.user("Bob")
        made = await (await self.post(ann, "/voice/rooms/public", {"title": "Daily", "password": "pw"})).json()
        code = made["code"]
        auth = f"/voice/rooms/public/{code}/join-auth"
        for _ in range(rooms.FAILED_TRIES_ALLOWED):
            self.assertEqual((await self.post(bob, auth, {"password": "guess"})).status, 403)

        # The next try is refused whatever it carries, from this user and from this address.
        for who, path, body in ((bob, auth, {"password": "pw"}), (ann, auth, {"password": "pw"}),
                                (None, f"/voice/rooms/public/{code}/join", {"name": "G", "password": "pw"}),
                                (None, f"/voice/rooms/public/{code}", None)):
            answer = await (self.post(who, path, body) if body is not None else self.client.get(path))
            self.assertEqual(answer.status, 429, path)
            self.assertEqual(answer.headers["Retry-After"], "60")
            self.assertEqual((await answer.json())["error"], "too_many_requests")

        # Per user as well: Bob coming from another address is still slowed, Ann there is not.
        self.app[rooms.THROTTLE_KEY].failures.pop(("address", "127.0.0.1"))
        self.assertEqual((await self.post(bob, auth, {"password": "pw"})).status, 429)
        self.assertEqual((await self.post(ann, auth, {"password": "pw"})).status, 200)

        self.clock[0] += 30
        self.assertEqual((await self.post(bob, auth, {"password": "pw"})).headers["Retry-After"], "30")
        self.clock[0] += 30
        self.assertEqual((await self.post(bob, auth, {"password": "pw"})).status, 200)

        # Unknown codes count the same way, without sign-in.
        self.clock[0] += 60
        for _ in range(rooms.FAILED_TRIES_ALLOWED):
            self.assertEqual((await self.client.get("/voice/rooms/public/nope")).status, 404)
        self.assertEqual((await self.client.get(f"/voice/rooms/public/{code}")).status, 429)


if __name__ == "__main__":
    unittest.main()
