"""The room's agents with real sound: what the recorder writes is heard back, and the translator,
the assistant and the hold music publish tracks that carry audio.

Run from the repository root: /usr/bin/python3 -m unittest discover -s devserver/livekit/tests -t .
"""

import asyncio
import io
import time
import unittest

from aiohttp.test_utils import TestClient, TestServer

from devserver.app import create_app
from devserver.livekit import agents as agents_module

WAIT_SECONDS = 60


def _peak_hz(samples, rate):
    import numpy as np
    spectrum = np.abs(np.fft.rfft(samples * np.hanning(len(samples))))
    spectrum[:int(len(samples) * 50 / rate)] = 0  # below 50 Hz
    return np.argmax(spectrum) * rate / len(samples)


def _decode(data):
    """Mono samples (on the 16-bit scale) and the rate of an Ogg/Opus file."""
    import av
    import numpy as np
    chunks, rate = [], None
    with av.open(io.BytesIO(data)) as container:
        for frame in container.decode(audio=0):
            rate = frame.sample_rate
            channels = len(frame.layout.channels)
            values = frame.to_ndarray().astype(np.float64)
            values = values.mean(axis=0) if frame.format.is_planar else values.reshape(-1, channels).mean(axis=1)
            chunks.append(values * (32768 if frame.format.name.startswith("flt") else 1))
    return np.concatenate(chunks), rate


class AgentTest(unittest.IsolatedAsyncioTestCase):
    async def asyncSetUp(self):
        self.app = create_app()
        self.client = TestClient(TestServer(self.app))
        await self.client.start_server()

    async def asyncTearDown(self):
        await self.client.close()

    async def request(self, method, path, body=None, bearer=None):
        headers = {"Authorization": f"Bearer {bearer}"} if bearer else {}
        response = await self.client.request(method, path, json=body, headers=headers)
        self.assertLess(response.status, 300, await response.text())
        return await response.json()

    async def until(self, condition, what):
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            value = await condition()
            if value:
                return value
            self.assertLess(time.monotonic(), deadline, f"never: {what}")
            await asyncio.sleep(0.1)

    async def room_with_a_tone(self, frequency=440):
        """A room whose maker is in it, silent (a puppet under her identity: only somebody in the
        call may bring an agent in), with a guest sounding `frequency`."""
        user = await self.request("POST", "/__test__/tokens", {"firstName": "Alice"})
        room = (await self.request("POST", "/voice/rooms", {}, bearer=user["accessToken"]))["roomName"]
        maker = {"room": room, "identity": user["userId"]}
        await self.request("POST", "/__test__/livekit/puppets", {**maker, "name": "Alice"})
        await self.request("POST", "/__test__/livekit/puppets/stall", {**maker, "stalled": True})
        await self.request("POST", "/__test__/livekit/puppets", {"room": room, "identity": "tone",
                                                                 "name": "Tone", "frequency": frequency})
        return user, room

    async def track_packets(self, room, identity, name):
        record = await self.request("GET", "/__test__/livekit/record")
        for participant in record["rooms"].get(room, {}).get("participants", []):
            if participant["identity"] == identity:
                for track in participant["tracks"]:
                    if track["name"] == name:
                        return track["packets"]
        return 0

    async def test_a_recording_plays_back_the_rooms_tone(self):
        user, room = await self.room_with_a_tone(440)
        bearer = user["accessToken"]
        await self.request("POST", f"/voice/rooms/{room}/recorder/start", {}, bearer=bearer)
        recording = self.app["livekit_agents"].recordings[room]

        async def three_seconds_heard():
            return recording.mixer.received >= 3 * agents_module.SAMPLE_RATE
        await self.until(three_seconds_heard, "the recorder hears the tone")
        await self.request("POST", f"/voice/rooms/{room}/recorder/stop", {}, bearer=bearer)

        async def listed():
            items = await self.request("GET", "/voice/recordings", bearer=bearer)
            return [i for i in items if i["recordingUrl"].endswith(".ogg")]
        item = (await self.until(listed, "the recording is listed"))[0]
        self.assertEqual(item["participants"], ["Tone"])
        self.assertGreaterEqual(item["durationSec"], 3)
        path = item["recordingUrl"][item["recordingUrl"].index("/__files__/"):]
        response = await self.client.get(path)
        self.assertEqual(response.status, 200)
        self.assertEqual(response.content_type, "audio/ogg")
        samples, rate = _decode(await response.read())
        self.assertEqual(rate, agents_module.SAMPLE_RATE)
        loud = samples[-2 * rate:]  # the last two seconds: the tone had reached the mix by then
        self.assertGreater(float((loud ** 2).mean()) ** 0.5, 1000)
        self.assertAlmostEqual(_peak_hz(loud, rate), 440, delta=5)

    async def test_translator_assistant_and_hold_music_publish_sound(self):
        user, room = await self.room_with_a_tone()
        bearer = user["accessToken"]
        await self.request("POST", f"/voice/rooms/{room}/translator/start", {}, bearer=bearer)
        for lang in ("de", "en"):
            await self.request("POST", f"/voice/rooms/{room}/set-lang", {"lang": lang, "sourceLang": "ru"},
                               bearer=bearer)
        for identity in (agents_module.ASSISTANT, agents_module.HOLD_MUSIC):
            await self.request("POST", "/__test__/livekit/agents", {"room": room, "identity": identity})
        for identity, name in ((agents_module.TRANSLATOR, "translation-de"),
                               (agents_module.TRANSLATOR, "translation-en"),
                               (agents_module.ASSISTANT, "assistant"), (agents_module.HOLD_MUSIC, "music")):
            async def flowing():
                return await self.track_packets(room, identity, name) >= 50
            await self.until(flowing, f"{identity} sends {name}")
        await self.request("POST", f"/voice/rooms/{room}/translator/stop", {}, bearer=bearer)
        self.assertFalse(self.app["livekit_agents"].present(room, agents_module.TRANSLATOR))

    async def test_only_people_in_the_call_bring_agents_and_own_the_recording(self):
        alice, room = await self.room_with_a_tone()
        bob = await self.request("POST", "/__test__/tokens", {"firstName": "Bob"})
        carol = await self.request("POST", "/__test__/tokens", {"firstName": "Carol"})

        async def status(who, call):
            response = await self.client.post(f"/voice/rooms/{room}/{call}", json={},
                                               headers={"Authorization": f"Bearer {who['accessToken']}"})
            return response.status

        # Nobody outside the room starts, stops or steers an agent there.
        for call in ("recorder/start", "recorder/stop", "translator/start", "translator/stop"):
            self.assertEqual(await status(carol, call), 403, call)
        self.assertEqual((await self.client.post(f"/voice/rooms/{room}/set-lang", json={"lang": "de"}, headers={
            "Authorization": f"Bearer {carol['accessToken']}"})).status, 403)
        self.assertEqual(self.app["livekit_agents"].agents, {})

        self.assertEqual(await status(alice, "recorder/start"), 200)
        recording = self.app["livekit_agents"].recordings[room]

        async def heard():
            return recording.mixer.received >= agents_module.SAMPLE_RATE
        await self.until(heard, "the recorder hears the room")
        self.assertEqual(await status(bob, "recorder/stop"), 403)
        self.assertTrue(self.app["livekit_agents"].present(room, agents_module.RECORDER))

        # Bob comes in and ends it: the recording is the call's, Alice's and Bob's, not Carol's.
        await self.request("POST", "/__test__/livekit/puppets", {"room": room, "identity": bob["userId"],
                                                                 "name": "Bob"})

        recorder = self.app["livekit_agents"].agents[(room, agents_module.RECORDER)]

        async def bob_seen():
            return bob["userId"] in recorder.people
        await self.until(bob_seen, "the recorder sees Bob in the room")
        self.assertEqual(await status(bob, "recorder/stop"), 200)
        for who in (alice, bob):
            items = await self.request("GET", "/voice/recordings", bearer=who["accessToken"])
            self.assertEqual(len(items), 1, who)
        self.assertEqual(await self.request("GET", "/voice/recordings", bearer=carol["accessToken"]), [])

    async def test_the_voice_is_speech_in_the_language(self):
        de = await agents_module.speech("1, 2, 3", "de")
        en = await agents_module.speech("1, 2, 3", "en")
        unknown = await agents_module.speech("1, 2, 3", "zzz")
        for samples in (de, en, unknown):
            self.assertGreater(len(samples), agents_module.SAMPLE_RATE // 2)
            self.assertGreater(float((samples.astype(float) ** 2).mean()) ** 0.5, 300)
        self.assertNotEqual(len(de), len(en))


if __name__ == "__main__":
    unittest.main()
