"""Calls between users leave their trace: history items for each side and one system message in the
conversation, over a real loopback server and real Socket.IO clients.

Run from the repository root: /usr/bin/python3 -m unittest discover -s devserver/tests -t .
"""

import asyncio
import unittest

import socketio

from devserver.tests.live_server import NS, LiveServerTest


class CallRecordsTest(LiveServerTest):
    async def user(self, name):
        who = await super().user(name)
        sio = socketio.AsyncClient()
        who["heard"] = []
        for event in ("new_message", "call_ended", "error"):
            sio.on(event, lambda data, event=event: who["heard"].append((event, data)), namespace=NS)
        await sio.connect(str(self.client.make_url("/")), namespaces=[NS], auth={"token": who["accessToken"]},
                          transports=["websocket"])
        self.sockets.append(sio)
        who["socket"] = sio
        return who

    async def conversation(self, *people):
        seeded = await self.client.post("/__test__/messenger/seed", json={"conversations": [
            {"type": "DIRECT" if len(people) == 2 else "GROUP", "name": None if len(people) == 2 else "Team",
             "members": {p["userId"]: "MEMBER" for p in people}}]})
        self.assertEqual(seeded.status, 200, await seeded.text())
        return (await seeded.json())["conversations"][0]

    async def get(self, who, path):
        answer = await self.client.get(path, headers={"Authorization": "Bearer " + who["accessToken"]})
        self.assertEqual(answer.status, 200, await answer.text())
        return await answer.json()

    async def act(self, who, step, call):
        """One step of a call: invite, answer, end (the socket event and then its REST twin, as the
        client sends them), rest (the end over REST alone), or wait N seconds on the call's clock."""
        if isinstance(step, (int, float)):
            await self.client.post("/__test__/calls/clock", json={"seconds": step})
            return
        if step == "rest":
            answer = await self.client.post("/messenger/call-ended", json=call,
                                            headers={"Authorization": "Bearer " + who["accessToken"]})
            self.assertEqual(answer.status, 200)
        else:
            event = {"invite": "call_invite", "answer": "call_answered", "end": "call_ended"}[step]
            await who["socket"].emit(event, call, namespace=NS)
            if step == "end":
                await asyncio.sleep(0.1)
                await self.act(who, "rest", call)
        await asyncio.sleep(0.15)

    async def history(self, who, conversation):
        return [i for i in await self.get(who, "/voice/call-history?page=0&limit=50")
                if i.get("conversationId") == conversation]

    async def lines(self, who, conversation):
        page = await self.get(who, f"/messenger/conversations/{conversation}/messages")
        return [(m["senderId"], m["content"]) for m in page["messages"] if m.get("isSystem")]

    async def test_each_outcome_leaves_items_for_both_sides_and_one_line(self):
        # (steps as (who, step), caller's durationSec, callee's (durationSec, isMissed), line, sender)
        cases = {
            "completed, caller hangs up": (
                [("ann", "invite"), ("bob", "answer"), ("ann", 125), ("ann", "end"), ("bob", "end")],
                125, (125, False), "📞 Call ended · 2:05", "ann"),
            "completed, callee hangs up": (
                [("ann", "invite"), ("ann", 3), ("bob", "answer"), ("ann", 3725), ("bob", "end"), ("ann", "end")],
                3725, (3725, False), "📞 Call ended · 1:02:05", "ann"),
            "declined": ([("ann", "invite"), ("ann", 4), ("bob", "end")], 0, (0, False), "📞 Call declined", "bob"),
            "no answer": ([("ann", "invite"), ("ann", 30), ("ann", "end")], 0, (0, True), "📞 Missed call", "ann"),
            "cancelled over REST": ([("ann", "invite"), ("ann", "rest")], 0, (0, True), "📞 Missed call", "ann"),
        }
        ann, bob = await self.user("ann"), await self.user("bob")
        people = {"ann": ann, "bob": bob}
        for name, (steps, caller_seconds, (callee_seconds, missed), line, sender) in cases.items():
            with self.subTest(name):
                conversation = await self.conversation(ann, bob)
                room = (await (await self.client.post(
                    "/voice/rooms", json={"conversationId": conversation},
                    headers={"Authorization": "Bearer " + ann["accessToken"]})).json())["roomName"]
                call = {"conversationId": conversation, "roomName": room}
                for who, step in steps:
                    await self.act(people[who], step, call)

                mine, theirs = await self.history(ann, conversation), await self.history(bob, conversation)
                self.assertEqual(len(mine), 1, mine)
                self.assertEqual(len(theirs), 1, theirs)
                self.assertEqual(mine[0]["id"], theirs[0]["id"])
                self.assertEqual((mine[0]["isOutgoing"], mine[0]["isMissed"], mine[0]["durationSec"]),
                                 (True, False, caller_seconds))
                self.assertEqual((theirs[0]["isOutgoing"], theirs[0]["isMissed"], theirs[0]["durationSec"]),
                                 (False, missed, callee_seconds))
                self.assertEqual([p["userId"] for p in mine[0]["participants"]], [bob["userId"]])
                self.assertEqual(theirs[0]["participants"][0]["displayName"], "Ann")
                self.assertEqual(await self.lines(bob, conversation), [(people[sender]["userId"], line)])

                # Both sides hear the line, and whoever hears the end hears it after the line.
                for who in (ann, bob):
                    heard = [(e, d) for e, d in who["heard"]
                             if isinstance(d, dict) and d.get("conversationId") == conversation]
                    self.assertEqual([d["content"] for e, d in heard if e == "new_message"], [line])
                    events = [e for e, _ in heard]
                    if "call_ended" in events:
                        self.assertLess(events.index("new_message"), events.index("call_ended"))
                self.assertEqual([e for e, _ in ann["heard"] + bob["heard"] if e == "error"], [])

                # The conversation's tile reads the line as its last message, unread for the callee.
                tile = next(c for c in await self.get(bob, "/messenger/conversations") if c["id"] == conversation)
                self.assertEqual((tile["lastMessageContent"], tile["lastMessageIsSystem"]), (line, True))
                self.assertEqual(tile["unreadCount"], 0 if sender == "bob" else 1)

    async def test_a_group_call_goes_on_until_the_caller_ends_it(self):
        ann, bob, eve = await self.user("ann"), await self.user("bob"), await self.user("eve")
        conversation = await self.conversation(ann, bob, eve)
        call = {"conversationId": conversation, "roomName": "room-g"}
        await self.act(ann, "invite", call)
        # One callee declining leaves the others ringing: nothing is recorded yet.
        await self.act(bob, "end", call)
        self.assertEqual(await self.history(ann, conversation), [])
        await self.act(ann, 20, call)
        await self.act(ann, "end", call)
        mine = await self.history(ann, conversation)
        self.assertEqual([sorted(p["userId"] for p in i["participants"]) for i in mine],
                         [sorted([bob["userId"], eve["userId"]])])
        self.assertEqual([i["isMissed"] for i in await self.history(bob, conversation)], [False])
        self.assertEqual([i["isMissed"] for i in await self.history(eve, conversation)], [True])
        self.assertEqual(await self.lines(eve, conversation), [(ann["userId"], "📞 Missed call")])
        # A call into the same room after this one is a call of its own.
        await self.act(ann, "invite", call)
        await self.act(eve, "answer", call)
        await self.act(ann, 7, call)
        await self.act(ann, "end", call)
        self.assertEqual([i["durationSec"] for i in await self.history(eve, conversation)], [7, 0])
        self.assertEqual([i["participants"][0]["userId"] for i in await self.history(ann, conversation)][:1],
                         [eve["userId"]])


if __name__ == "__main__":
    unittest.main()
