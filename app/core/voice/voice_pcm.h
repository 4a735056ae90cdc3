#pragma once

#include <QByteArray>

namespace zorva {

// The audio of the voice proxy, both directions: signed 16-bit little-endian PCM, 24,000 samples
// per second, one channel.
inline constexpr int kVoiceSampleRate = 24000;
inline constexpr int kVoiceBytesPerSecond = kVoiceSampleRate * 2;
inline constexpr int kWavHeaderSize = 44;

// A copy of `pcm` with every whole sample multiplied by `gain`, rounded half away from zero and
// clamped to the 16-bit range; a trailing odd byte is copied as it is. A gain of exactly 1.0
// answers the input unchanged (shared, not copied). The input is never modified.
QByteArray amplifyPcm16(const QByteArray& pcm, double gain = 1.8);

// `pcm` behind the 44-byte header of a RIFF/WAVE file: integer PCM, one channel, 24,000 Hz,
// 16 bits.
QByteArray buildWav(const QByteArray& pcm);

}  // namespace zorva
