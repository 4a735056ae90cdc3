"""A dev server on a loopback port with real Socket.IO clients, as the tests of its rules use it."""

import asyncio
import unittest

import socketio
from aiohttp.test_utils import TestClient, TestServer

from devserver.app import create_app

NS = "/messenger"


class LiveServerTest(unittest.IsolatedAsyncioTestCase):
    async def asyncSetUp(self):
        self.app = create_app(seed="demo")
        self.client = TestClient(TestServer(self.app, host="127.0.0.1"))
        await self.client.start_server()
        self.sockets = []

    async def asyncTearDown(self):
        for sio in self.sockets:
            await sio.disconnect()
        await self.client.close()

    async def user(self, name):
        """A new signed-in user: its tokens and ids as the test hook answers them."""
        answer = await self.client.post("/__test__/tokens", json={"username": name, "firstName": name.title()})
        self.assertEqual(answer.status, 200)
        return await answer.json()

    async def listen(self, who, events):
        """Connects `who` to the messenger namespace; each event heard is appended to its list."""
        sio = socketio.AsyncClient()
        heard = {event: [] for event in events}
        for event in heard:
            sio.on(event, lambda data, event=event: heard[event].append(data), namespace=NS)
        await sio.connect(str(self.client.make_url("/")), namespaces=[NS], auth={"token": who["accessToken"]},
                          transports=["websocket"])
        self.sockets.append(sio)
        return sio, heard

    async def settle(self):
        await asyncio.sleep(0.3)
