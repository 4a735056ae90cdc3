#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace zorva {

enum class MeshVoiceFrameType : quint8 {
    audio = 0x10,
};

// One voice datagram: type (1 byte), the call id's low 32 bits and the sequence number (64 bits),
// both big-endian, then the sealed Opus packet. No length field, no padding.
struct MeshVoiceFrame {
    static constexpr qsizetype kHeaderSize = 13;

    MeshVoiceFrameType type = MeshVoiceFrameType::audio;
    std::int64_t callId = 0;
    quint64 sequence = 0;
    QByteArray payload;

    bool operator==(const MeshVoiceFrame&) const = default;

    QByteArray encode() const;
    // Throws MeshFormatError "MeshVoiceFrame: too short (<n> bytes)" below 13 bytes and
    // "MeshVoiceFrame: unknown type 0x<hh>" for another first byte. The call id read back is the
    // 32 bits on the wire.
    static MeshVoiceFrame decode(const QByteArray& bytes);
    // The low 32 bits a call id travels as.
    static std::int64_t wireCallId(std::int64_t callId) { return std::int64_t(quint32(callId)); }
};

}  // namespace zorva
