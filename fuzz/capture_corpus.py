"""Captures the seed corpus of the fuzz targets from a running dev server.

Run from the repository root with the dev server's own Python:
    /usr/bin/python3 fuzz/capture_corpus.py
It starts a dev server with the demo seed, speaks Engine.IO 4 / Socket.IO 5 over a raw WebSocket as
the client does, and writes every text frame the server sends (open packet, namespace connect,
events carrying messages) to fuzz/corpus/socket_io_packet/, the Socket.IO packets of events to
fuzz/corpus/messenger_events/ and the times found in them to fuzz/corpus/instant_parse/.
"""

import asyncio
import hashlib
import json
import os
import re
import subprocess
import sys

import aiohttp

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")


def write(target, text):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    data = text.encode("utf-8")
    with open(os.path.join(folder, hashlib.sha1(data).hexdigest()[:16]), "wb") as out:
        out.write(data)


async def capture(port):
    base = f"http://127.0.0.1:{port}"
    async with aiohttp.ClientSession() as http:
        demo = await (await http.get(base + "/__test__/demo")).json()
        token, user = demo["accessToken"], demo["userId"]
        seeded = await (await http.post(base + "/__test__/messenger/seed", json={
            "conversations": [{"participantIds": [user, "u_peer"]}],
            "messages": [],
        })).json()
        conversation = seeded["conversations"][0]
        frames = []
        async with http.ws_connect(f"ws://127.0.0.1:{port}/socket.io/?EIO=4&transport=websocket") as ws:
            async def receive(count):
                for _ in range(count):
                    message = await asyncio.wait_for(ws.receive(), 5)
                    if message.type == aiohttp.WSMsgType.TEXT:
                        frames.append(message.data)

            await receive(1)  # open
            await ws.send_str("40/messenger," + json.dumps({"token": token}))
            await receive(1)  # namespace connect
            await ws.send_str("42/messenger," + json.dumps(["join", {"conversationId": conversation}]))
            await ws.send_str("42/messenger," + json.dumps(["message", {
                "conversationId": conversation, "content": "Hello, \u00e9t\u00e9 \U0001F600 \"quoted\"\n",
                "clientTempId": "temp_1"}]))
            await ws.send_str("42/messenger," + json.dumps(["typing", {"conversationId": conversation,
                                                                        "isTyping": True}]))
            await ws.send_str("42/messenger," + json.dumps(["mark_read", {"conversationId": conversation}]))
            await ws.send_str("42/messenger," + json.dumps(["message", {"conversationId": "nope",
                                                                         "content": "x"}]))
            try:
                await receive(6)
            except asyncio.TimeoutError:
                pass
    return frames


def main():
    server = subprocess.Popen([sys.executable, "-m", "devserver", "--port", "0", "--seed", "demo"], cwd=ROOT,
                              stdout=subprocess.PIPE, text=True)
    try:
        port = None
        for line in server.stdout:
            found = re.match(r"DEVSERVER_PORT=(\d+)", line.strip())
            if found:
                port = int(found.group(1))
                break
        frames = asyncio.run(capture(port))
    finally:
        server.terminate()
        server.wait()
    for frame in frames:
        write("socket_io_packet", frame)
        if frame.startswith("4"):
            write("messenger_events", frame[1:])
        for instant in re.findall(r'"(\d{4}-\d\d-\d\dT[^"]*)"', frame):
            write("instant_parse", instant)
    print(f"{len(frames)} frames captured")


if __name__ == "__main__":
    main()
