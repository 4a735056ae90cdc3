#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

namespace zorva {

// Signed 16-bit samples from little-endian bytes: byte count / 2 of them, an odd last byte ignored.
inline QList<std::int16_t> samplesFromLittleEndian(const QByteArray& bytes)
{
    QList<std::int16_t> samples(bytes.size() / 2);
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(quint16(quint8(bytes[2 * i])) | quint16(quint8(bytes[2 * i + 1])) << 8);
    return samples;
}

inline QByteArray samplesToLittleEndian(const QList<std::int16_t>& samples)
{
    QByteArray bytes(samples.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const auto v = quint16(samples[i]);
        bytes[2 * i] = char(v & 0xff);
        bytes[2 * i + 1] = char(v >> 8);
    }
    return bytes;
}

// A microphone that hands out fixed frames of PCM (16-bit mono; a call's engine asks 16 kHz, 320
// samples a frame). Frames arrive on the UI thread, through the handlers given to `listen`, from
// `start` until `stop`.
class PcmFrameCapture {
public:
    using OnFrame = std::function<void(const QList<std::int16_t>& samples)>;
    // The frame stream failed (an event of the wrong form); capture goes on.
    using OnError = std::function<void(const QString& error)>;

    virtual ~PcmFrameCapture() = default;
    // Replaces the handlers; empty handlers stop the delivery.
    virtual void listen(OnFrame onFrame, OnError onError) = 0;
    // Fails when the device or its platform side does not answer.
    virtual QCoro::Task<> start() = 0;
    virtual QCoro::Task<> stop() = 0;
};

// A speaker that plays pushed PCM (16-bit mono, 16 kHz for a call).
class PcmFramePlayback {
public:
    virtual ~PcmFramePlayback() = default;
    virtual QCoro::Task<> start() = 0;
    virtual QCoro::Task<> stop() = 0;
    // Hands the samples over without waiting for the device; throws when they cannot be handed over.
    virtual void push(const QList<std::int16_t>& samples) = 0;
};

}  // namespace zorva
