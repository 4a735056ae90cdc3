/*
 * Packs a frame into header and payload bytes and reads it back. Decoding checks size, version,
 * type and length in that order, so the first mismatch decides the error, and it fills a frame
 * only once all four pass.
 */
#include "app/features/mesh/domain/mesh_frame.h"

#include "app/features/mesh/domain/mesh_errors.h"

#include <string>

namespace zorva {

QString frameTypeName(FrameType type)
{
    switch (type) {
    case FrameType::handshake: return QStringLiteral("FrameType.handshake");
    case FrameType::data: return QStringLiteral("FrameType.data");
    }
    return QStringLiteral("FrameType.unknown");
}

QByteArray Frame::encode() const
{
    // The length field has two bytes; a larger size would lose its upper bits there.
    if (payload.size() > kMaxPayload)
        throw MeshArgumentError("Frame payload over 65535 bytes");
    QByteArray out(kHeaderSize + payload.size(), '\0');
    // The literal version: every frame this build writes is a version-2 frame, whatever the field says.
    out[0] = char(kVersion);
    out[1] = char(quint8(type));
    // High byte first: 96 payload bytes give 00 60.
    out[2] = char((payload.size() >> 8) & 0xff);
    out[3] = char(payload.size() & 0xff);
    std::copy(sender.bytes().begin(), sender.bytes().end(), out.begin() + 4);
    std::copy(payload.begin(), payload.end(), out.begin() + kHeaderSize);
    return out;
}

Frame Frame::decode(QByteArrayView bytes)
{
    // This has to come first, because the header bytes below are read by index.
    if (bytes.size() < kHeaderSize)
        throw MeshFormatError("Frame too short: " + std::to_string(bytes.size()) + " < 36");
    const quint8 version = quint8(bytes[0]);
    if (version != kVersion)
        throw MeshFormatError("Frame version " + std::to_string(version) + " is not supported");
    const quint8 typeByte = quint8(bytes[1]);
    if (typeByte != quint8(FrameType::handshake) && typeByte != quint8(FrameType::data))
        throw MeshFormatError("Frame type " + std::to_string(typeByte) + " is unknown");
    // The quint8 casts keep bytes from 0x80 up from turning negative where char is signed; ff ff
    // gives 65535.
    const qsizetype length = (qsizetype(quint8(bytes[2])) << 8) | qsizetype(quint8(bytes[3]));
    // The match is exact, so both a cut payload and trailing bytes are refused.
    if (bytes.size() - kHeaderSize != length)
        throw MeshFormatError("Frame length " + std::to_string(length) + " disagrees with "
                              + std::to_string(bytes.size() - kHeaderSize) + " payload bytes");
    Frame frame;
    frame.version = version;
    frame.type = FrameType(typeByte);
    frame.sender = PeerId(bytes.sliced(4, PeerId::kSize));
    // Copies the bytes, so the frame does not depend on the caller's buffer.
    frame.payload = bytes.sliced(kHeaderSize).toByteArray();
    return frame;
}

}  // namespace zorva
