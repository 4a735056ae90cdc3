#pragma once

#include "app/core/media_room/livekit/frame_cryptor.h"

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

}  // namespace zorva
