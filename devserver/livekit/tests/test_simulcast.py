"""The room server's simulcast rules: which layer a tile receives, where a layer may be switched, and
how a publisher's simulcast offer is answered.

Run from the repository root: /usr/bin/python3 -m unittest discover -s devserver/livekit/tests -t .
"""

import unittest

from devserver.livekit import simulcast
from devserver.livekit.pb import livekit_models_pb2 as models

LAYERS = [models.VideoLayer(quality=models.LOW, width=320, height=180),
          models.VideoLayer(quality=models.MEDIUM, width=640, height=360),
          models.VideoLayer(quality=models.HIGH, width=1280, height=720)]


class LayerChoiceTest(unittest.TestCase):
    def test_the_smallest_layer_at_least_the_tile_else_the_largest(self):
        cases = [((320, 180, models.HIGH), models.LOW), ((321, 180, models.HIGH), models.MEDIUM),
                 ((426, 240, models.HIGH), models.MEDIUM), ((640, 360, models.LOW), models.MEDIUM),
                 ((1280, 720, models.LOW), models.HIGH), ((3840, 2160, models.LOW), models.HIGH),
                 ((0, 0, models.LOW), models.LOW), ((0, 0, models.HIGH), models.HIGH)]
        for (width, height, quality), expected in cases:
            with self.subTest(width=width, height=height, quality=quality):
                self.assertEqual(simulcast.quality_for(LAYERS, width, height, quality), expected)

    def test_key_frame_starts_in_clear_and_sealed_payloads(self):
        # VP8 payload descriptors (RFC 7741) before the first byte of the VP8 frame header, whose
        # lowest bit is 0 for a key frame; the header stays in clear in a sealed frame.
        cases = {
            "start, no extension, key": (bytes([0x10, 0x10]), True),
            "start, no extension, delta": (bytes([0x10, 0x11]), False),
            "start, 15-bit picture id, key": (bytes([0x90, 0x80, 0x81, 0x23, 0x50]), True),
            "start, 7-bit picture id and tl0, key": (bytes([0x90, 0xC0, 0x05, 0x07, 0x10]), True),
            "not the start of the frame": (bytes([0x00, 0x10]), False),
            "partition 1": (bytes([0x11, 0x10]), False),
            "cut short": (bytes([0x90, 0x80, 0x81]), False),
            "empty": (b"", False),
        }
        for name, (payload, key) in cases.items():
            with self.subTest(name):
                self.assertEqual(simulcast.vp8_keyframe_start(payload), key)


class AnswerTest(unittest.TestCase):
    OFFER = ("v=0\r\ns=-\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:audio0\r\na=sendonly\r\n"
             "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video1\r\na=sendonly\r\na=rid:q send\r\na=rid:h send\r\n"
             "a=rid:f send\r\na=simulcast:send q;h;f\r\n")
    ANSWER = ("v=0\r\ns=-\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:audio0\r\na=recvonly\r\n"
              "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video1\r\na=recvonly\r\n")

    def test_the_offered_layers_are_received(self):
        answer = simulcast.accept_simulcast(self.OFFER, self.ANSWER)
        video = answer.split("m=video")[1]
        self.assertIn("a=rid:q recv\r\na=rid:h recv\r\na=rid:f recv\r\na=simulcast:recv q;h;f\r\n", video)
        self.assertNotIn("rid", answer.split("m=video")[0])

    def test_an_offer_without_simulcast_is_answered_as_it_was(self):
        plain = self.OFFER.split("a=rid:q")[0]
        self.assertEqual(simulcast.accept_simulcast(plain, self.ANSWER), self.ANSWER)


if __name__ == "__main__":
    unittest.main()
