/*
 * Scales raw PCM samples and puts a WAV header before them so that a player can open the result as
 * a file. Samples and header fields pass through Qt's endian helpers, which give little-endian
 * bytes on every host and accept unaligned addresses.
 */
#include "app/core/voice/voice_pcm.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <vector>

namespace zorva {

namespace {

// The limits are checked while the value is still a double, because casting one out of range to
// qint16 is undefined. With gain 1.8, 101 gives 181.8 and so 182, while 20000 gives 36000 and is
// held at 32767.
qint16 amplified(qint16 sample, double gain)
{
    const double scaled = std::round(double(sample) * gain);  // halves away from zero
    return scaled >= 32767.0 ? qint16(32767) : scaled <= -32768.0 ? qint16(-32768) : qint16(scaled);
}

}  // namespace

QByteArray amplifyPcm16(const QByteArray& pcm, double gain)
{
    if (gain == 1.0)
        return pcm;
    QByteArray out(pcm.size(), Qt::Uninitialized);
    const auto* in = reinterpret_cast<const uchar*>(pcm.constData());
    auto* dst = reinterpret_cast<uchar*>(out.data());
    // Clearing the lowest bit rounds down to whole samples: 5 bytes give whole = 4 and count = 2,
    // and the fifth byte is copied after the loops.
    const qsizetype whole = pcm.size() & ~qsizetype(1);
    const qsizetype count = whole / 2;
    // A long reply (a second and more) is cheaper through a table of every possible sample than
    // through one rounding per sample; both give the same values.
    constexpr qsizetype kTableSize = 65536;
    if (count >= kTableSize) {
        std::vector<qint16> table(kTableSize);
        // The index is the sample's bit pattern, so -1 lands in slot 65535, where the unsigned
        // read below finds it. The counter is an int because a qint16 could not pass 32767 to end
        // the loop.
        for (int v = -32768; v <= 32767; ++v)
            table[quint16(v)] = amplified(qint16(v), gain);
        for (qsizetype i = 0; i < whole; i += 2)
            qToLittleEndian<qint16>(table[qFromLittleEndian<quint16>(in + i)], dst + i);
    } else {
        for (qsizetype i = 0; i < whole; i += 2)
            qToLittleEndian<qint16>(amplified(qFromLittleEndian<qint16>(in + i), gain), dst + i);
    }
    if (whole < pcm.size())
        dst[whole] = in[whole];
    return out;
}

QByteArray buildWav(const QByteArray& pcm)
{
    const auto n = quint32(pcm.size());
    QByteArray wav(kWavHeaderSize, Qt::Uninitialized);
    auto* h = reinterpret_cast<uchar*>(wav.data());
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 48000 bytes of audio give 48036.
    qToLittleEndian<quint32>(n + 36, h + 4);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    qToLittleEndian<quint32>(16, h + 16);
    qToLittleEndian<quint16>(1, h + 20);  // integer PCM
    qToLittleEndian<quint16>(1, h + 22);  // channels
    qToLittleEndian<quint32>(kVoiceSampleRate, h + 24);
    qToLittleEndian<quint32>(kVoiceBytesPerSecond, h + 28);
    qToLittleEndian<quint16>(2, h + 32);   // block align
    qToLittleEndian<quint16>(16, h + 34);  // bits per sample
    std::memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(n, h + 40);
    wav.append(pcm);
    return wav;
}

}  // namespace zorva
