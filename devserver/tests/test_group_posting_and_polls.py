"""Who may post in a group where only admins write, and how a poll reaches a topic and tells the
other members of a vote, over a real loopback server and real Socket.IO clients.

Run from the repository root: /usr/bin/python3 -m unittest discover -s devserver/tests -t .
"""

import unittest

from devserver.tests.live_server import LiveServerTest

EVENTS = ("new_message", "message_acked", "message_updated", "error")


class GroupPostingAndPollsTest(LiveServerTest):
    async def asyncSetUp(self):
        await super().asyncSetUp()
        self.ann, self.bob = await self.user("ann"), await self.user("bob")

    async def group(self, **fields):
        seeded = await self.client.post("/__test__/messenger/seed", json={"conversations": [
            {"type": "GROUP", "name": "Team", "members": {self.ann["userId"]: "OWNER", self.bob["userId"]: "MEMBER"},
             **fields}]})
        self.assertEqual(seeded.status, 200)
        return (await seeded.json())["conversations"][0]

    async def connect(self, who):
        return await self.listen(who, EVENTS)

    async def call(self, who, method, path, body=None):
        return await self.client.request(method, path, json=body,
                                         headers={"Authorization": "Bearer " + who["accessToken"]})

    async def messages(self, who, conversation):
        answer = await self.call(who, "GET", f"/messenger/conversations/{conversation}/messages")
        body = await answer.json()
        return body["messages"] if isinstance(body, dict) else body

    async def test_only_admins_post_while_admin_only_posting_is_on(self):
        conversation = await self.group(slowMode=True)
        ann_socket, ann_heard = await self.connect(self.ann)
        bob_socket, bob_heard = await self.connect(self.bob)

        await bob_socket.emit("message", {"conversationId": conversation, "content": "hi all",
                                          "clientTempId": "temp_b1"}, namespace="/messenger")
        await self.settle()
        # The refusal names the message, so the sender can mark it; nobody hears of it.
        self.assertEqual(bob_heard["error"], [{"message": "Only admins can post in this group", "event": "message",
                                               "conversationId": conversation, "clientTempId": "temp_b1"}])
        self.assertEqual(bob_heard["message_acked"], [])
        self.assertEqual(ann_heard["new_message"], [])
        poll = await self.call(self.bob, "POST", f"/messenger/conversations/{conversation}/poll",
                               {"question": "Lunch?", "options": ["Yes", "No"]})
        self.assertEqual(poll.status, 403)
        self.assertEqual(await self.messages(self.bob, conversation), [])

        # The owner writes; once the setting is off, members write again.
        await ann_socket.emit("message", {"conversationId": conversation, "content": "news",
                                          "clientTempId": "temp_a1"}, namespace="/messenger")
        await self.settle()
        self.assertEqual([m["content"] for m in bob_heard["new_message"]], ["news"])
        off = await self.call(self.ann, "PATCH", f"/messenger/conversations/{conversation}", {"slowMode": False})
        self.assertEqual(off.status, 200)
        await bob_socket.emit("message", {"conversationId": conversation, "content": "thanks",
                                          "clientTempId": "temp_b2"}, namespace="/messenger")
        await self.settle()
        self.assertEqual(len(bob_heard["error"]), 1)
        self.assertEqual([m["content"] for m in ann_heard["new_message"]], ["news", "thanks"])

    async def test_a_poll_stays_in_its_topic_and_every_vote_is_told_to_the_members(self):
        conversation = await self.group(topicsEnabled=True)
        ann_socket, ann_heard = await self.connect(self.ann)
        bob_socket, bob_heard = await self.connect(self.bob)

        made = await self.call(self.ann, "POST", f"/messenger/conversations/{conversation}/poll",
                               {"question": "Where?", "options": ["Here", "There"], "topicId": "t1"})
        self.assertEqual(made.status, 200)
        made = await made.json()
        await self.settle()
        self.assertEqual([(m["content"], m.get("topicId")) for m in bob_heard["new_message"]], [("[POLL]Where?", "t1")])
        bad = await self.call(self.ann, "POST", f"/messenger/conversations/{conversation}/poll",
                              {"question": "Where?", "options": ["Here", "There"], "topicId": 7})
        self.assertEqual(bad.status, 400)

        option = made["poll"]["options"][1]["id"]
        voted = await self.call(self.bob, "POST", f"/messenger/polls/{option}/vote")
        self.assertEqual(voted.status, 200)
        await self.settle()
        told = {"id": made["messageId"], "conversationId": conversation}
        self.assertEqual(ann_heard["message_updated"], [told])
        self.assertEqual(bob_heard["message_updated"], [told])
        # The message itself is unchanged: the update only says "load the poll again".
        loaded = await (await self.call(self.ann, "GET", f"/messenger/messages/{made['messageId']}/poll")).json()
        self.assertEqual([len(o["votes"]) for o in loaded["options"]], [0, 1])


if __name__ == "__main__":
    unittest.main()
