"""The room server's tokens and signalling, over a real loopback HTTP server.

Run from the repository root: /usr/bin/python3 -m unittest discover -s devserver/livekit/tests -t .
"""

import asyncio
import json
import os
import subprocess
import tempfile
import time
import unittest

from aiohttp.test_utils import TestClient, TestServer

from devserver.app import create_app
from devserver.auth import STATE_KEY
from devserver.livekit import tokens
from devserver.livekit.pb import livekit_models_pb2 as models
from devserver.livekit.pb import livekit_rtc_pb2 as rtc

SECRET = b"k" * 32
HERE = os.path.dirname(os.path.abspath(__file__))
LIVEKIT = os.path.dirname(HERE)


def _forge(header, claims, secret=SECRET):
    """A token with any header and claims, signed as the server signs."""
    import base64
    import hashlib
    import hmac

    def b64(obj):
        return base64.urlsafe_b64encode(json.dumps(obj).encode()).rstrip(b"=").decode()

    signing_input = f"{b64(header)}.{b64(claims)}"
    signature = hmac.new(secret, signing_input.encode(), hashlib.sha256).digest()
    return signing_input + "." + base64.urlsafe_b64encode(signature).rstrip(b"=").decode()


class TokenTest(unittest.TestCase):
    def test_round_trip_carries_identity_name_and_grant(self):
        claims = tokens.verify(SECRET, tokens.mint(SECRET, "room-1", "u1", "Alice"))
        self.assertEqual((claims["sub"], claims["name"], claims["video"]["room"]), ("u1", "Alice", "room-1"))
        self.assertTrue(all(claims["video"][k] for k in ("roomJoin", "canPublish", "canSubscribe", "canPublishData")))
        self.assertFalse(tokens.grant(tokens.verify(SECRET, tokens.mint(SECRET, "r", "u", "n",
                                                                        grants={"canPublish": False})),
                                      "canPublish"))

    def test_refusals(self):
        now = int(time.time())
        good = {"iss": tokens.API_KEY, "sub": "u1", "name": "A", "nbf": now - 5, "exp": now + 60,
                "video": {"room": "room-1", "roomJoin": True}}
        hs256 = {"alg": "HS256", "typ": "JWT"}
        cases = {
            "not a jwt": "abc.def",
            "another secret": _forge(hs256, good, secret=b"x" * 32),
            "alg none": _forge({"alg": "none"}, good),
            "alg HS512": _forge({"alg": "HS512"}, good),
            "expired": _forge(hs256, dict(good, exp=now - 1)),
            "not yet valid": _forge(hs256, dict(good, nbf=now + 60)),
            "no identity": _forge(hs256, {k: v for k, v in good.items() if k != "sub"}),
            "no join grant": _forge(hs256, dict(good, video={"room": "room-1"})),
            "no room": _forge(hs256, dict(good, video={"roomJoin": True})),
            "unknown API key": _forge(hs256, dict(good, iss="other")),
            "claims not an object": _forge(hs256, ["x"]),
        }
        self.assertEqual(tokens.verify(SECRET, _forge(hs256, good))["sub"], "u1")
        for name, token in cases.items():
            with self.subTest(name):
                with self.assertRaises(tokens.TokenError):
                    tokens.verify(SECRET, token)


class GeneratedModulesTest(unittest.TestCase):
    def test_checked_in_modules_match_the_protos(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run(["bash", os.path.join(LIVEKIT, "gen_pb.sh"), out], check=True)
            for name in ("livekit_rtc_pb2.py", "livekit_models_pb2.py", "livekit_metrics_pb2.py",
                         os.path.join("logger", "options_pb2.py")):
                with open(os.path.join(out, name)) as fresh, open(os.path.join(LIVEKIT, "pb", name)) as kept:
                    self.assertEqual(fresh.read(), kept.read(), f"{name}: run devserver/livekit/gen_pb.sh")


class SignalTest(unittest.IsolatedAsyncioTestCase):
    async def asyncSetUp(self):
        self.app = create_app()
        self.client = TestClient(TestServer(self.app))
        await self.client.start_server()

    async def asyncTearDown(self):
        await self.client.close()

    async def post(self, path, body=None, bearer=None):
        headers = {"Authorization": f"Bearer {bearer}"} if bearer else {}
        response = await self.client.post(path, json=body or {}, headers=headers)
        self.assertLess(response.status, 300, await response.text())
        return await response.json()

    async def token(self, room="room-1", identity="u1", **extra):
        return (await self.post("/__test__/livekit/token", dict(room=room, identity=identity, **extra)))["token"]

    async def connect(self, token, path="/livekit/rtc", **query):
        query.setdefault("protocol", "12")
        query.setdefault("auto_subscribe", "0")
        return await self.client.ws_connect(path, params=dict(query, access_token=token))

    async def receive(self, ws, wanted):
        """The next signal response of the wanted kind, skipping others."""
        while True:
            message = await ws.receive(timeout=10)
            response = rtc.SignalResponse()
            response.ParseFromString(message.data)
            if response.WhichOneof("message") == wanted:
                return getattr(response, wanted)

    async def test_room_endpoints_hand_out_livekit_tokens(self):
        user = await self.post("/__test__/tokens", {"firstName": "Alice"})
        made = await self.post("/voice/rooms", {}, bearer=user["accessToken"])
        claims = tokens.verify(self.app[STATE_KEY].jwt_secret, made["token"])
        self.assertEqual((claims["sub"], claims["name"], claims["video"]["room"]),
                         (user["userId"], "Alice", made["roomName"]))
        self.assertTrue(made["url"].endswith("/livekit/"))

    async def test_refused_tokens_never_open_the_socket(self):
        expired = await self.token(ttl=-60)
        no_join = await self.token(grants={"roomJoin": False})
        for name, token in {"expired": expired, "no join grant": no_join, "garbage": "a.b.c"}.items():
            with self.subTest(name):
                response = await self.client.get("/livekit/rtc", params={"access_token": token})
                self.assertEqual(response.status, 401)
                validate = await self.client.get("/livekit/rtc/validate", params={"access_token": token})
                self.assertEqual(validate.status, 401)
                self.assertTrue(await validate.text())
        good = await self.client.get("/livekit//rtc/validate", headers={"Authorization": f"Bearer {await self.token()}"})
        self.assertEqual((good.status, await good.text()), (200, "success"))

    async def test_join_answers_with_the_room_then_offers_the_subscriber_connection(self):
        first = await self.connect(await self.token(identity="u1", name="Alice"))
        join = await self.receive(first, "join")
        self.assertEqual((join.room.name, join.participant.identity, join.participant.name),
                         ("room-1", "u1", "Alice"))
        self.assertTrue(join.subscriber_primary)
        self.assertEqual((join.ping_interval, join.ping_timeout), (5, 15))
        offer = await self.receive(first, "offer")
        self.assertIn("m=application", offer.sdp)
        self.assertIn("a=candidate:", offer.sdp)
        self.assertNotIn(" 192.", offer.sdp.replace("c=IN IP4 0.0.0.0", ""))

        second = await self.connect(await self.token(identity="u2"), path="/livekit//rtc")
        join2 = await self.receive(second, "join")
        self.assertEqual([p.identity for p in join2.other_participants], ["u1"])
        update = await self.receive(first, "update")
        self.assertEqual([p.identity for p in update.participants], ["u2"])

        await second.send_bytes(rtc.SignalRequest(ping_req=rtc.Ping(timestamp=1234)).SerializeToString())
        self.assertEqual((await self.receive(second, "pong_resp")).last_ping_timestamp, 1234)

        await second.send_bytes(rtc.SignalRequest(leave=rtc.LeaveRequest()).SerializeToString())
        left = await self.receive(first, "update")
        self.assertEqual((left.participants[0].identity, left.participants[0].state),
                         ("u2", models.ParticipantInfo.DISCONNECTED))
        await first.close()
        await second.close()

    async def test_add_track_is_answered_and_refused_without_the_grant(self):
        ws = await self.connect(await self.token())
        await self.receive(ws, "join")
        add = rtc.AddTrackRequest(cid="mic-1", name="microphone", type=models.AUDIO, source=models.MICROPHONE)
        await ws.send_bytes(rtc.SignalRequest(add_track=add).SerializeToString())
        published = await self.receive(ws, "track_published")
        self.assertEqual((published.cid, published.track.name), ("mic-1", "microphone"))
        self.assertTrue(published.track.sid.startswith("TR_"))

        listener = await self.connect(await self.token(identity="u2", grants={"canPublish": False}))
        await self.receive(listener, "join")
        await listener.send_bytes(rtc.SignalRequest(add_track=add).SerializeToString())
        refused = await self.receive(listener, "request_response")
        self.assertEqual(refused.reason, rtc.RequestResponse.NOT_ALLOWED)
        await ws.close()
        await listener.close()

    async def test_http_endpoints_answer_other_origins(self):
        origin = "https://web.example"
        good = await self.token()
        for path in ("/livekit/rtc/validate", "/livekit//rtc/validate", "/livekit/rtc"):
            with self.subTest(path):
                preflight = await self.client.options(path, headers={
                    "Origin": origin, "Access-Control-Request-Method": "GET",
                    "Access-Control-Request-Headers": "authorization"})
                self.assertEqual(preflight.status, 204)
                self.assertEqual(preflight.headers.get("Access-Control-Allow-Origin"), origin)
                self.assertIn("GET", preflight.headers.get("Access-Control-Allow-Methods", ""))
                self.assertIn("authorization", preflight.headers.get("Access-Control-Allow-Headers", "").lower())
                refused = await self.client.get(path, params={"access_token": "a.b.c"}, headers={"Origin": origin})
                self.assertEqual((refused.status, refused.headers.get("Access-Control-Allow-Origin")), (401, origin))
        answered = await self.client.get("/livekit/rtc/validate", headers={"Origin": origin,
                                                                          "Authorization": f"Bearer {good}"})
        self.assertEqual((answered.status, answered.headers.get("Access-Control-Allow-Origin")), (200, origin))

    async def test_a_track_carries_its_codec_from_the_moment_it_is_published(self):
        from aiortc import MediaStreamTrack, RTCPeerConnection

        class Silent(MediaStreamTrack):
            kind = "audio"

            async def recv(self):
                await asyncio.Event().wait()

        ws = await self.connect(await self.token())
        await self.receive(ws, "join")
        cases = [
            (rtc.AddTrackRequest(cid="mic-1", name="microphone", type=models.AUDIO, source=models.MICROPHONE),
             "audio/opus"),
            (rtc.AddTrackRequest(cid="cam-1", name="camera", type=models.VIDEO, source=models.CAMERA,
                                 simulcast_codecs=[rtc.SimulcastCodec(codec="vp8", cid="cam-1")]), "video/vp8"),
        ]
        for add, mime in cases:
            with self.subTest(add.name):
                await ws.send_bytes(rtc.SignalRequest(add_track=add).SerializeToString())
                self.assertEqual((await self.receive(ws, "track_published")).track.mime_type, mime)

        # The announcement others get when the media arrives names the codec before any packet has.
        publisher = RTCPeerConnection()
        publisher.addTrack(Silent())
        await publisher.setLocalDescription(await publisher.createOffer())
        await ws.send_bytes(rtc.SignalRequest(offer=rtc.SessionDescription(
            type="offer", sdp=publisher.localDescription.sdp, id=1)).SerializeToString())
        update = await self.receive(ws, "update")
        tracks = [t for p in update.participants for t in p.tracks]
        self.assertEqual([(t.name, t.mime_type) for t in tracks], [("microphone", "audio/opus")])
        record = await (await self.client.get("/__test__/livekit/record")).json()
        self.assertEqual(record["rooms"]["room-1"]["participants"][0]["tracks"][0]["packets"], 0)
        await publisher.close()
        await ws.close()

    async def test_resume_keeps_the_session_and_refuses_a_foreign_one(self):
        token = await self.token()
        ws = await self.connect(token)
        join = await self.receive(ws, "join")
        await self.post("/__test__/livekit/drop", {"identity": "u1"})
        resumed = await self.connect(token, reconnect="1", sid=join.participant.sid)
        await self.receive(resumed, "reconnect")

        cases = {
            "unknown session": (token, "PA_unknown"),
            "same session id, other room": (await self.token(room="room-2"), join.participant.sid),
        }
        for name, (other_token, sid) in cases.items():
            with self.subTest(name):
                refused = await self.connect(other_token, reconnect="1", sid=sid)
                leave = await self.receive(refused, "leave")
                self.assertEqual((leave.reason, leave.action),
                                 (models.STATE_MISMATCH, rtc.LeaveRequest.RECONNECT))
                await refused.close()
        record = (await (await self.client.get("/__test__/livekit/record")).json())
        self.assertEqual([p["identity"] for p in record["rooms"]["room-1"]["participants"]], ["u1"])
        await resumed.close()

    async def test_leave_requests_carry_the_action_and_end_what_it_says(self):
        for action, session_kept in (("disconnect", False), ("resume", True), ("reconnect", False)):
            with self.subTest(action):
                ws = await self.connect(await self.token(identity="u-" + action))
                join = await self.receive(ws, "join")
                await self.post("/__test__/livekit/leave", {"room": "room-1", "identity": "u-" + action,
                                                            "action": action})
                leave = await self.receive(ws, "leave")
                self.assertEqual(rtc.LeaveRequest.Action.Name(leave.action).lower(), action)
                self.assertIsNotNone(await ws.receive(timeout=10))  # the close follows
                record = await (await self.client.get("/__test__/livekit/record")).json()
                present = [p["sid"] for p in record.get("rooms", {}).get("room-1", {}).get("participants", [])]
                self.assertEqual(join.participant.sid in present, session_kept)
                await ws.close()
        bad = await self.client.post("/__test__/livekit/leave", json={"room": "room-1", "identity": "u1",
                                                                     "action": "later"})
        self.assertEqual(bad.status, 400)

    async def test_a_refreshed_token_resumes_after_the_first_is_refused(self):
        first = await self.token()
        ws = await self.connect(first)
        join = await self.receive(ws, "join")
        fresh = (await self.post("/__test__/livekit/refresh-token", {"room": "room-1", "identity": "u1"}))["token"]
        self.assertEqual(await self.receive(ws, "refresh_token"), fresh)
        self.assertNotEqual(fresh, first)
        await self.post("/__test__/livekit/refuse-token", {"token": first})
        validate = await self.client.get("/livekit/rtc/validate", params={"access_token": first})
        self.assertEqual((validate.status, await validate.text()), (401, "token revoked"))
        await self.post("/__test__/livekit/drop", {"identity": "u1"})
        refused = await self.client.get("/livekit/rtc", params={"access_token": first, "reconnect": "1",
                                                                "sid": join.participant.sid})
        self.assertEqual(refused.status, 401)
        resumed = await self.connect(fresh, reconnect="1", sid=join.participant.sid)
        await self.receive(resumed, "reconnect")
        await resumed.close()

    async def test_room_metadata_reaches_everyone_in_the_room(self):
        ws = await self.connect(await self.token())
        await self.receive(ws, "join")
        await self.post("/__test__/livekit/room-metadata", {"room": "room-1", "metadata": "{\"topic\":\"x\"}"})
        self.assertEqual((await self.receive(ws, "room_update")).room.metadata, "{\"topic\":\"x\"}")
        missing = await self.client.post("/__test__/livekit/room-metadata", json={"room": "nobody", "metadata": ""})
        self.assertEqual(missing.status, 404)
        await ws.close()

    async def test_lost_packets_are_asked_for_someone_in_the_room_by_a_whole_count(self):
        ws = await self.connect(await self.token())
        await self.receive(ws, "join")
        await self.post("/__test__/livekit/lose-packets", {"room": "room-1", "identity": "u1", "every": 10})
        await self.post("/__test__/livekit/lose-packets", {"room": "room-1", "identity": "u1", "every": 0})
        cases = {
            "nobody of that name": ({"room": "room-1", "identity": "u2", "every": 10}, 404),
            "no such room": ({"room": "nowhere", "identity": "u1", "every": 10}, 404),
            "below zero": ({"room": "room-1", "identity": "u1", "every": -1}, 400),
            "a string": ({"room": "room-1", "identity": "u1", "every": "10"}, 400),
            "a boolean": ({"room": "room-1", "identity": "u1", "every": True}, 400),
            "no count": ({"room": "room-1", "identity": "u1"}, 400),
        }
        for name, (body, status) in cases.items():
            with self.subTest(name):
                response = await self.client.post("/__test__/livekit/lose-packets", json=body)
                self.assertEqual(response.status, status)
        await ws.close()

    async def test_a_rest_room_token_joins_and_a_broken_media_path_asks_for_a_new_join(self):
        user = await self.post("/__test__/tokens", {"firstName": "Alice"})
        made = await self.post("/voice/rooms", {}, bearer=user["accessToken"])
        ws = await self.connect(made["token"])
        join = await self.receive(ws, "join")
        self.assertEqual((join.room.name, join.participant.identity), (made["roomName"], user["userId"]))
        await self.post("/__test__/livekit/break-media", {"room": made["roomName"], "identity": user["userId"]})
        leave = await self.receive(ws, "leave")
        self.assertEqual((leave.action, leave.reason, leave.can_reconnect),
                         (rtc.LeaveRequest.RECONNECT, models.MEDIA_FAILURE, True))
        record = await (await self.client.get("/__test__/livekit/record")).json()
        self.assertEqual(record["mediaBreaks"], [{"room": made["roomName"], "identity": user["userId"]}])
        participant = record["rooms"][made["roomName"]]["participants"][0]
        self.assertEqual((participant["signal"], participant["subscriber"]), (True, "closed"))
        missing = await self.client.post("/__test__/livekit/break-media",
                                         json={"room": made["roomName"], "identity": "nobody"})
        self.assertEqual(missing.status, 404)
        await ws.send_bytes(rtc.SignalRequest(ping_req=rtc.Ping(timestamp=7)).SerializeToString())
        self.assertEqual((await self.receive(ws, "pong_resp")).last_ping_timestamp, 7)
        await ws.close()

    async def publish_microphone(self, ws):
        """Publishes a silent microphone from `ws`'s participant; its publisher connection and the
        track's sid, once everyone sees the track."""
        from aiortc import MediaStreamTrack, RTCPeerConnection

        class Silent(MediaStreamTrack):
            kind = "audio"

            async def recv(self):
                await asyncio.Event().wait()

        add = rtc.AddTrackRequest(cid="mic-1", name="microphone", type=models.AUDIO, source=models.MICROPHONE)
        await ws.send_bytes(rtc.SignalRequest(add_track=add).SerializeToString())
        sid = (await self.receive(ws, "track_published")).track.sid
        publisher = RTCPeerConnection()
        publisher.addTrack(Silent())
        await publisher.setLocalDescription(await publisher.createOffer())
        await ws.send_bytes(rtc.SignalRequest(offer=rtc.SessionDescription(
            type="offer", sdp=publisher.localDescription.sdp, id=1)).SerializeToString())
        while not any(t.sid == sid for p in (await self.receive(ws, "update")).participants for t in p.tracks):
            pass
        return publisher, sid

    async def test_the_servers_word_on_a_published_track_reaches_its_publisher(self):
        ws = await self.connect(await self.token())
        await self.receive(ws, "join")
        publisher, sid = await self.publish_microphone(ws)
        who = {"room": "room-1", "identity": "u1"}

        await self.post("/__test__/livekit/mute-track", dict(who, muted=True))
        mute = await self.receive(ws, "mute")
        self.assertEqual((mute.sid, mute.muted), (sid, True))
        self.assertTrue((await self.receive(ws, "update")).participants[0].tracks[0].muted)

        await self.post("/__test__/livekit/subscribed-quality",
                        dict(who, trackSid=sid, qualities=[{"quality": "low", "enabled": False}]))
        quality = await self.receive(ws, "subscribed_quality_update")
        self.assertEqual(quality.track_sid, sid)
        self.assertEqual([(c.codec, [(q.quality, q.enabled) for q in c.qualities]) for c in quality.subscribed_codecs],
                         [("opus", [(models.LOW, False)])])

        await self.post("/__test__/livekit/unpublish-track", who)
        self.assertEqual((await self.receive(ws, "track_unpublished")).track_sid, sid)
        record = await (await self.client.get("/__test__/livekit/record")).json()
        self.assertEqual(record["rooms"]["room-1"]["participants"][0]["tracks"], [])

        for path, body in (("mute-track", dict(who, muted=True)), ("unpublish-track", who),
                           ("subscribed-quality", dict(who, qualities=[])),
                           ("inject-frames", dict(who, trackSid=sid))):
            with self.subTest(path):
                gone = await self.client.post("/__test__/livekit/" + path, json=body)
                self.assertEqual(gone.status, 404)
        bad = await self.client.post("/__test__/livekit/subscribed-quality",
                                     json=dict(who, qualities=[{"quality": "best", "enabled": True}]))
        self.assertEqual(bad.status, 400)
        await publisher.close()
        await ws.close()

    async def test_a_publisher_primary_join_offers_the_subscriber_connection_at_the_first_subscription(self):
        await self.post("/__test__/livekit/join-options", {"subscriberPrimary": False})
        publisher_ws = await self.connect(await self.token(identity="u1"))
        await self.receive(publisher_ws, "join")
        publisher, sid = await self.publish_microphone(publisher_ws)

        ws = await self.connect(await self.token(identity="u2"))
        join = await self.receive(ws, "join")
        self.assertFalse(join.subscriber_primary)
        self.assertTrue(join.sif_trailer)
        with self.assertRaises(asyncio.TimeoutError):
            await asyncio.wait_for(self.receive(ws, "offer"), 1.0)
        await ws.send_bytes(rtc.SignalRequest(subscription=rtc.UpdateSubscription(
            track_sids=[sid], subscribe=True)).SerializeToString())
        self.assertIn("m=application", (await self.receive(ws, "offer")).sdp)
        record = await (await self.client.get("/__test__/livekit/record")).json()
        self.assertEqual([j["subscriberPrimary"] for j in record["joins"]], [False, False])
        await publisher.close()
        await publisher_ws.close()
        await ws.close()

    async def test_a_subscription_asked_again_at_once_is_offered_to_send(self):
        from aiortc import RTCPeerConnection, RTCSessionDescription

        publisher_ws = await self.connect(await self.token(identity="u1"))
        await self.receive(publisher_ws, "join")
        publisher, sid = await self.publish_microphone(publisher_ws)
        ws = await self.connect(await self.token(identity="u2"))
        await self.receive(ws, "join")
        subscriber = RTCPeerConnection()

        async def answer():
            offer = await self.receive(ws, "offer")
            await subscriber.setRemoteDescription(RTCSessionDescription(sdp=offer.sdp, type="offer"))
            await subscriber.setLocalDescription(await subscriber.createAnswer())
            await ws.send_bytes(rtc.SignalRequest(answer=rtc.SessionDescription(
                type="answer", sdp=subscriber.localDescription.sdp, id=offer.id)).SerializeToString())
            return offer.sdp

        def subscription(subscribe):
            return rtc.SignalRequest(subscription=rtc.UpdateSubscription(
                track_sids=[sid], subscribe=subscribe)).SerializeToString()

        await answer()
        await ws.send_bytes(subscription(True))
        await answer()
        # Unsubscribed and subscribed again before the first change is answered.
        await ws.send_bytes(subscription(False))
        await ws.send_bytes(subscription(True))
        await answer()
        last = await answer()
        sending = [section for section in last.split("m=")[1:]
                   if section.startswith("audio") and "a=sendonly" in section and sid in section]
        self.assertEqual(len(sending), 1, last)
        await subscriber.close()
        await publisher.close()
        await publisher_ws.close()
        await ws.close()

    async def test_a_resumed_clients_sync_state_is_recorded_and_keeps_what_it_names(self):
        ws = await self.connect(await self.token())
        await self.receive(ws, "join")
        sync = rtc.SyncState(
            answer=rtc.SessionDescription(type="answer", sdp="v=0", id=3),
            subscription=rtc.UpdateSubscription(track_sids=["TR_gone"], subscribe=True),
            publish_tracks=[rtc.TrackPublishedResponse(cid="mic-1", track=models.TrackInfo(sid="TR_mine"))],
            data_channels=[rtc.DataChannelInfo(label="_reliable", id=1, target=rtc.PUBLISHER)])
        await ws.send_bytes(rtc.SignalRequest(sync_state=sync).SerializeToString())
        refused = await self.receive(ws, "subscription_response")
        self.assertEqual((refused.track_sid, refused.err), ("TR_gone", models.SE_TRACK_NOTFOUND))
        record = await (await self.client.get("/__test__/livekit/record")).json()
        self.assertEqual(record["syncStates"], [{
            "identity": "u1", "answer": "answer", "answerId": 3, "offerId": 0, "subscribe": True,
            "trackSids": ["TR_gone"], "publishTracks": [{"cid": "mic-1", "sid": "TR_mine"}],
            "dataChannels": [{"label": "_reliable", "target": "PUBLISHER"}]}])
        await ws.close()


if __name__ == "__main__":
    unittest.main()
