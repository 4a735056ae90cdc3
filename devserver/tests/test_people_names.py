"""Finding people by a part of their name in any script, and the viewer's own names for senders,
over a real loopback server and real Socket.IO clients.

Run from the repository root: /usr/bin/python3 -m unittest discover -s devserver/tests -t .
"""

import asyncio
import unittest

import socketio
from aiohttp.test_utils import TestClient, TestServer

from devserver.app import create_app


class PeopleNamesTest(unittest.IsolatedAsyncioTestCase):
    async def asyncSetUp(self):
        self.client = TestClient(TestServer(create_app(seed="demo"), host="127.0.0.1"))
        await self.client.start_server()
        self.sockets = []

    async def asyncTearDown(self):
        for sio in self.sockets:
            await sio.disconnect()
        await self.client.close()

    async def user(self, username, first, last=""):
        answer = await self.client.post("/__test__/tokens",
                                        json={"username": username, "firstName": first, "lastName": last})
        self.assertEqual(answer.status, 200)
        return await answer.json()

    def auth(self, who):
        return {"Authorization": "Bearer " + who["accessToken"]}

    async def search(self, who, query):
        answer = await self.client.get("/messenger/users/search", params={"q": query}, headers=self.auth(who))
        self.assertEqual(answer.status, 200)
        return [u["id"] for u in await answer.json()]

    async def test_a_part_of_a_name_or_user_name_finds_the_user_in_any_script(self):
        me = await self.user("me_searching", "Searcher")
        laila = await self.user("laila_h", "لَيْلَى", "حسن")
        lena = await self.user("lena_k", "Лена", "Кузнецова")
        cases = [
            ("ليلى", [laila]),        # typed without the short vowels the name carries
            ("حسن", [laila]),
            ("laila", [laila]),       # a part of the user name
            ("@laila_h", [laila]),
            ("лена", [lena]),         # another case
            ("КУЗНЕЦ", [lena]),
            ("zzz", []),
        ]
        for query, expected in cases:
            with self.subTest(query=query):
                self.assertEqual(await self.search(me, query), [u["userId"] for u in expected])

    async def connect(self, who):
        sio = socketio.AsyncClient()
        heard = []
        sio.on("new_message", heard.append, namespace="/messenger")
        await sio.connect(str(self.client.make_url("/")), namespaces=["/messenger"],
                          auth={"token": who["accessToken"]}, transports=["websocket"])
        self.sockets.append(sio)
        return sio, heard

    async def test_a_sender_in_a_group_carries_the_viewers_alias_for_them(self):
        ann, bob, eve = await self.user("ann", "Ann"), await self.user("bob", "Bob"), await self.user("eve", "Eve")
        seeded = await self.client.post("/__test__/messenger/seed", json={"conversations": [
            {"type": "GROUP", "name": "Team",
             "members": {ann["userId"]: "OWNER", bob["userId"]: "MEMBER", eve["userId"]: "MEMBER"}}]})
        group = (await seeded.json())["conversations"][0]
        put = await self.client.put("/messenger/contacts/aliases/" + bob["userId"], json={"customName": "Bobby"},
                                    headers=self.auth(ann))
        self.assertEqual(put.status, 200)
        bob_socket, _ = await self.connect(bob)
        _, ann_heard = await self.connect(ann)
        _, eve_heard = await self.connect(eve)
        await bob_socket.emit("message", {"conversationId": group, "content": "hi"}, namespace="/messenger")
        for _ in range(50):
            if ann_heard and eve_heard:
                break
            await asyncio.sleep(0.05)
        # Live, in the page of messages and in the conversation list: Ann's name for Bob is hers only.
        self.assertEqual([m["senderName"] for m in ann_heard], ["Bobby"])
        self.assertEqual([m["senderName"] for m in eve_heard], ["Bob"])
        for who, name in ((ann, "Bobby"), (eve, "Bob")):
            page = await (await self.client.get(f"/messenger/conversations/{group}/messages",
                                                headers=self.auth(who))).json()
            self.assertEqual([m["senderName"] for m in page["messages"]], [name])
            listed = await (await self.client.get("/messenger/conversations", headers=self.auth(who))).json()
            row = next(c for c in listed if c["id"] == group)
            self.assertEqual(row["lastMessageSenderName"], name)


if __name__ == "__main__":
    unittest.main()
