"""Key frames through the room server: told apart in VP8 RTP payloads as they cross it, and asked
of a publisher in either form (picture loss indication, full intra request).

Run from the repository root: /usr/bin/python3 -m unittest discover -s devserver/livekit/tests -t .
"""

import asyncio
import struct
import unittest

from aiortc.rtp import RtcpPsfbPacket

from devserver.livekit import media, vp8

# VP8 frame tags: bit 0 clear for a key frame.
KEY, DELTA = 0x10, 0x11


class StartsKeyFrameTest(unittest.TestCase):
    def test_payloads(self):
        cases = {
            "key frame, plain descriptor": (bytes([0x10, KEY, 0x02, 0x00]), True),
            "delta frame": (bytes([0x10, DELTA, 0x02, 0x00]), False),
            "key frame, 15-bit picture id": (bytes([0x90, 0x80, 0x81, 0x23, KEY, 0x9D]), True),
            "key frame, 7-bit picture id, TL0PICIDX and TID": (bytes([0x90, 0xE0, 0x05, 0x07, 0x40, KEY]), True),
            "delta frame, 15-bit picture id": (bytes([0x90, 0x80, 0x81, 0x23, DELTA]), False),
            "continuation of a key frame": (bytes([0x00, KEY, 0x00]), False),
            "second partition": (bytes([0x11, KEY, 0x00]), False),
            "empty": (b"", False),
            "descriptor only": (bytes([0x10]), False),
            "cut inside the picture id": (bytes([0x90, 0x80, 0x81]), False),
            "cut after the extension byte": (bytes([0x90, 0x80]), False),
        }
        for name, (payload, expected) in cases.items():
            with self.subTest(name):
                self.assertIs(vp8.starts_key_frame(payload), expected)


class _Transport:
    state = "new"


class KeyFrameRequestTest(unittest.IsolatedAsyncioTestCase):
    async def test_the_publisher_is_asked_in_the_form_given(self):
        receiver = media.ForwardingReceiver("video", _Transport())
        receiver._set_rtcp_ssrc(0x1111)
        sent = []

        async def send(packet):
            sent.append(packet)

        receiver._send_rtcp = send
        receiver.request_keyframe(0xABCD)
        receiver.request_keyframe(0xABCD, full_intra=True)
        receiver.request_keyframe(0xABCD, full_intra=True)
        await asyncio.sleep(0)
        self.assertEqual([(p.fmt, p.ssrc, p.media_ssrc) for p in sent],
                         [(1, 0x1111, 0xABCD), (media.RTCP_PSFB_FIR, 0x1111, 0xABCD),
                          (media.RTCP_PSFB_FIR, 0x1111, 0xABCD)])
        # A full intra request names the stream in its FCI, with a new sequence number each time.
        (ssrc1, seq1), (ssrc2, seq2) = (struct.unpack("!LB3x", p.fci) for p in sent[1:])
        self.assertEqual((ssrc1, ssrc2), (0xABCD, 0xABCD))
        self.assertNotEqual(seq1, seq2)


if __name__ == "__main__":
    unittest.main()
