#pragma once

#include "app/features/mesh/domain/peer_id.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace zorva {

// The kind of a frame; the value is its type byte on the wire.
enum class FrameType : quint8 {
    handshake = 0,
    data = 1,
};

// "FrameType.handshake" or "FrameType.data", as log lines name a type.
QString frameTypeName(FrameType type);

// One unit handed to a transport: a handshake message or one sealed envelope, behind a 36-byte header
// (version 2, type, payload length big-endian, the sender's 32-byte static key).
struct Frame {
    static constexpr quint8 kVersion = 2;
    static constexpr qsizetype kHeaderSize = 36;
    static constexpr qsizetype kMaxPayload = 65535;

    int version = kVersion;
    FrameType type = FrameType::handshake;
    PeerId sender;
    QByteArray payload;

    // The wire form. A payload over 65,535 bytes throws MeshArgumentError "Frame payload over 65535 bytes".
    QByteArray encode() const;
    // The mirror of `encode`, for transports: MeshFormatError for bytes shorter than the header, a length
    // that disagrees with what follows, an unknown version or an unknown type.
    static Frame decode(QByteArrayView bytes);

    bool operator==(const Frame&) const = default;
};

// What a transport delivers for every frame it receives: the sending device, the type, the payload.
struct InboundFrame {
    PeerId peer;
    FrameType type = FrameType::handshake;
    QByteArray payload;

    bool operator==(const InboundFrame&) const = default;
};

}  // namespace zorva
