/*
 * Converts a voice frame to and from its wire bytes. encode() and decode() must agree on the
 * offsets: type at 0, call id at 1, sequence at 5, payload from 13.
 */
#include "app/features/mesh/data/voice/mesh_voice_frame.h"

#include "app/features/mesh/domain/mesh_errors.h"

#include <QtEndian>

namespace zorva {

QByteArray MeshVoiceFrame::encode() const
{
    QByteArray out(kHeaderSize + payload.size(), Qt::Uninitialized);
    out[0] = char(type);
    // The cast drops the high half: call id 0x100000005 is read back as 5, so compare a decoded id
    // with wireCallId().
    qToBigEndian(quint32(callId), out.data() + 1);
    qToBigEndian(quint64(sequence), out.data() + 5);
    if (!payload.isEmpty())
        memcpy(out.data() + kHeaderSize, payload.constData(), size_t(payload.size()));
    return out;
}

MeshVoiceFrame MeshVoiceFrame::decode(const QByteArray& bytes)
{
    // Checked before any header read; exactly 13 bytes is valid and gives an empty payload.
    if (bytes.size() < kHeaderSize)
        throw MeshFormatError("MeshVoiceFrame: too short (" + std::to_string(bytes.size()) + " bytes)");
    if (quint8(bytes[0]) != quint8(MeshVoiceFrameType::audio))
        throw MeshFormatError("MeshVoiceFrame: unknown type 0x"
                              + QByteArray::number(quint8(bytes[0]), 16).rightJustified(2, '0').toStdString());
    MeshVoiceFrame frame;
    frame.callId = std::int64_t(qFromBigEndian<quint32>(bytes.constData() + 1));
    frame.sequence = qFromBigEndian<quint64>(bytes.constData() + 5);
    frame.payload = bytes.mid(kHeaderSize);
    return frame;
}

}  // namespace zorva
