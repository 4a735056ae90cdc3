"""Adding a person to a running call, and calling back from the seeded history, over a real
loopback server and real Socket.IO clients.

Run from the repository root: /usr/bin/python3 -m unittest discover -s devserver/tests -t .
"""

import unittest

from devserver.auth import STATE_KEY
from devserver.tests.live_server import LiveServerTest


class CallInvitesTest(LiveServerTest):
    async def connect(self, who):
        return await self.listen(who, ("call_invite", "error", "call_ended"))

    async def post(self, who, path, body=None):
        return await self.client.post(path, json=body or {}, headers={"Authorization": "Bearer " + who["accessToken"]})

    async def test_a_person_outside_the_conversation_is_added_to_the_call(self):
        ann, bob, eve = await self.user("ann"), await self.user("bob"), await self.user("eve")
        seeded = await self.client.post("/__test__/messenger/seed", json={"conversations": [
            {"members": {ann["userId"]: "MEMBER", bob["userId"]: "MEMBER"}}]})
        conversation = (await seeded.json())["conversations"][0]
        room = (await (await self.post(ann, "/voice/rooms", {"conversationId": conversation})).json())["roomName"]
        ann_socket, ann_heard = await self.connect(ann)
        eve_socket, eve_heard = await self.connect(eve)
        invite = {"conversationId": conversation, "roomName": room, "inviteeId": eve["userId"]}

        # Only someone who has joined the call may add a person to it.
        await eve_socket.emit("call_invite", {**invite, "inviteeId": bob["userId"]}, namespace="/messenger")
        await self.settle()
        self.assertEqual([e["event"] for e in eve_heard["error"]], ["call_invite"])

        await ann_socket.emit("call_invite", invite, namespace="/messenger")
        await self.settle()
        self.assertEqual(ann_heard["error"], [])
        self.assertEqual([(i["roomName"], i["fromUserId"]) for i in eve_heard["call_invite"]], [(room, ann["userId"])])

        # A public room has no conversation; an unknown person cannot be invited.
        await ann_socket.emit("call_invite", {**invite, "conversationId": ""}, namespace="/messenger")
        await ann_socket.emit("call_invite", {**invite, "inviteeId": "nobody"}, namespace="/messenger")
        await self.settle()
        self.assertEqual(len(eve_heard["call_invite"]), 2)
        self.assertEqual(len(ann_heard["error"]), 1)

        # The added person joins and leaves: nobody of the conversation hears it, no error either.
        self.assertEqual((await self.post(eve, f"/voice/rooms/{room}/join")).status, 200)
        await eve_socket.emit("call_ended", {"conversationId": conversation, "roomName": room}, namespace="/messenger")
        await self.settle()
        self.assertEqual(len(eve_heard["error"]), 1)
        self.assertEqual(ann_heard["call_ended"], [])

    async def test_the_seeded_history_names_people_of_this_server(self):
        state = self.app[STATE_KEY]
        demo = {"accessToken": state.mint_tokens(state.demo["userId"])[0]}
        history = await (await self.client.get("/voice/call-history",
                                               headers={"Authorization": "Bearer " + demo["accessToken"]})).json()
        people = {p["userId"] for item in history for p in item.get("participants", [])}
        self.assertTrue(people)
        for user_id in people:
            self.assertIn(user_id, state.users)
            answer = await self.post(demo, "/messenger/conversations", {"participantId": user_id})
            self.assertIn(answer.status, (200, 201), await answer.text())


if __name__ == "__main__":
    unittest.main()
