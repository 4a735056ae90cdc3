"""Redundant audio (RFC 2198) from a publisher, taken apart so subscribers get its primary frames.

Run from the repository root: /usr/bin/python3 -m unittest discover -s devserver/livekit/tests -t .
"""

import unittest

from devserver.livekit import media

OPUS = 111


class RedPrimaryTest(unittest.TestCase):
    def test_payloads(self):
        earlier, now = b"\x78\x01\x02", b"\x78\x03\x04\x05"
        # One redundant block: F bit and its type, 14-bit timestamp offset (960), 10-bit length.
        block = bytes([0x80 | OPUS, 960 >> 6, ((960 & 0x3F) << 2) | (len(earlier) >> 8), len(earlier) & 0xFF])
        cases = {
            "primary only": (bytes([OPUS]) + now, (OPUS, now, 0)),
            "one earlier frame": (block + bytes([OPUS]) + earlier + now, (OPUS, now, 1)),
            "two earlier frames": (block + block + bytes([OPUS]) + earlier + earlier + now, (OPUS, now, 2)),
            "empty primary": (block + bytes([OPUS]) + earlier, (OPUS, b"", 1)),
            "empty": (b"", None),
            "cut inside a block header": (block[:3], None),
            "no primary header": (block, None),
            "blocks longer than the payload": (block + bytes([OPUS]) + earlier[:1], None),
        }
        for name, (payload, expected) in cases.items():
            with self.subTest(name):
                self.assertEqual(media.red_primary(payload), expected)
