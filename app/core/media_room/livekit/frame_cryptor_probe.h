#pragma once

#include "app/core/media_room/livekit/frame_cryptor.h"

#include <cstddef>
#include <functional>
#include <memory>

typedef struct _GstPad GstPad;

namespace zorva {

enum class FrameDirection { Encrypt, Decrypt };

// Puts `cryptor` on `pad`: every buffer passing it is one encoded frame of `codec` and is replaced
// by its sealed (or opened) form. A frame that cannot be sealed or opened is dropped: nothing
// leaves in clear, and no ciphertext reaches a decoder. `onState` (optional) runs on the streaming
// thread whenever the cryptor's state changes. For the send path the pad is the encoder's source
// pad (before the packetiser), for the receive path the depacketiser's source pad (before the
// decoder). Gives the probe's id; the probe keeps the cryptor alive until it is removed.
unsigned long attachFrameCryptor(GstPad* pad, std::shared_ptr<FrameCryptor> cryptor, FrameCodec codec,
                                 FrameDirection direction, std::function<void(FrameCryptorState)> onState = {});

// The bytes a sealed frame has beyond its clear one: AES-GCM's tag, the IV and the trailer.
constexpr int kSealedFrameGrowth = 16 + 12 + 2;

// The length of the VP8 payload descriptor that starts `payload`, the RTP payload of one VP8
// packet; -1 when the payload is shorter than its descriptor says or carries no frame bytes.
int vp8DescriptorSize(const unsigned char* payload, std::size_t size);

// Seals the VP8 frames of a sent video track around its RTP payloader, which must read each frame
// in clear to split it: on `frames` (the payloader's sink pad) every frame is sealed and its sealed
// form queued, the clear frame going on; on `packets` (its source pad) the frame bytes of each
// packet are replaced by the same stretch of the sealed frame (AES-GCM keeps the length, and the
// clear header stays where it was) and the packet with the marker bit gets the rest: tag, IV and
// trailer. A receiver joining the packets' payloads gets the sealed frame. The payloader's MTU must
// leave kSealedFrameGrowth bytes free. Packets that do not line up with the queued frame are
// dropped, never sent with clear bytes; a frame that cannot be sealed is dropped before the
// payloader. `onState` as with attachFrameCryptor.
void attachVp8PacketSealer(GstPad* frames, GstPad* packets, std::shared_ptr<FrameCryptor> cryptor,
                           std::function<void(FrameCryptorState)> onState = {});

}  // namespace zorva
