"""The demo chat's seeded files load from the dev server itself, over a real loopback HTTP server.

Run from the repository root: /usr/bin/python3 -m unittest discover -s devserver/tests -t .
"""

import re
import unittest

from aiohttp.test_utils import TestClient, TestServer

from devserver.app import create_app
from devserver.auth import STATE_KEY
from devserver.messenger_store import messenger_store

# What each seeded file must start with, by its extension: the bytes a reader of that type checks.
MAGIC = {
    "jpg": (b"\xff\xd8\xff",),
    "webp": (b"RIFF",),
    "heic": (b"ftypheic",),  # after the box size
    "m4a": (b"ftyp",),
    "mp4": (b"ftyp",),
    "mp3": (b"ID3", b"\xff\xf3", b"\xff\xfb"),
    "pdf": (b"%PDF-",),
}


class DemoMediaTest(unittest.IsolatedAsyncioTestCase):
    async def asyncSetUp(self):
        self.app = create_app(seed="demo")
        self.client = TestClient(TestServer(self.app, host="127.0.0.1"))
        await self.client.start_server()

    async def asyncTearDown(self):
        await self.client.close()

    async def seeded_urls(self):
        state = self.app[STATE_KEY]
        answer = await self.client.post("/__test__/chat-room/seed", json={"userId": state.demo["userId"], "pages": 1})
        self.assertEqual(answer.status, 200)
        urls = set()
        for messages in messenger_store(state).messages.values():
            for message in messages:
                if message.get("fileUrl"):
                    urls.add(message["fileUrl"])
                # Links in the bots' Markdown (the call recording).
                urls.update(re.findall(r"\]\((http[^)\s]+)\)", message.get("content") or ""))
        return urls

    async def test_every_seeded_file_is_served_by_the_server_itself(self):
        urls = await self.seeded_urls()
        base = f"http://127.0.0.1:{self.client.port}/__files__/demo/"
        names = {url[len(base):].split("?")[0] for url in urls if url.startswith(base)}
        self.assertEqual(urls - {u for u in urls if u.startswith(base)}, set(), "a seeded file lives elsewhere")
        self.assertEqual({n.rsplit(".", 1)[1] for n in names}, set(MAGIC), "a kind of demo file is missing")
        for url in sorted(urls):
            async with self.client.session.get(url) as response:
                body = await response.read()
                self.assertEqual(response.status, 200, url)
                extension = url.split("?")[0].rsplit(".", 1)[1]
                head = body[4:16] if extension in ("heic", "m4a", "mp4") else body[:8]
                self.assertTrue(any(head.startswith(m) for m in MAGIC[extension]), f"{url}: {body[:16]!r}")
                self.assertLess(len(body), 100 * 1024, url)

    async def test_a_player_gets_byte_ranges(self):
        response = await self.client.get("/__files__/demo/voice.m4a", headers={"Range": "bytes=0-99"})
        self.assertEqual(response.status, 206)
        self.assertEqual(len(await response.read()), 100)
        self.assertEqual(response.headers["Content-Type"], "audio/mp4")

    async def test_only_the_folders_own_files(self):
        for path in ("/__files__/demo/..%2Fmake.sh", "/__files__/demo/make.sh", "/__files__/demo/missing.jpg",
                     "/__files__/demo/.hidden.jpg", "/__files__/demo/%2Fetc%2Fpasswd"):
            response = await self.client.get(path)
            self.assertEqual(response.status, 404, path)


if __name__ == "__main__":
    unittest.main()
