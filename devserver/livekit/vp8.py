"""What the room server reads of a VP8 RTP payload (RFC 7741) without decoding it: whether a packet
starts a key frame. Frames sealed end to end keep their first bytes in the clear (LiveKit's frame
format), so this works on them too."""


def starts_key_frame(payload):
    """True when `payload` is the first packet of a VP8 key frame; False for anything else,
    including a payload too short or malformed to tell."""
    if len(payload) < 1:
        return False
    descriptor = payload[0]
    start, partition = descriptor & 0x10, descriptor & 0x07
    if not start or partition != 0:
        return False
    at = 1
    if descriptor & 0x80:  # extended control bits
        if len(payload) <= at:
            return False
        extension = payload[at]
        at += 1
        if extension & 0x80:  # picture id, one or two bytes
            if len(payload) <= at:
                return False
            at += 2 if payload[at] & 0x80 else 1
        if extension & 0x40:  # TL0PICIDX
            at += 1
        if extension & 0x30:  # TID/KEYIDX
            at += 1
    if len(payload) <= at:
        return False
    # The VP8 frame's first byte: bit 0 is the inverse key frame flag.
    return payload[at] & 0x01 == 0
