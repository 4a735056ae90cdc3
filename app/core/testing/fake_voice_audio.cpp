/*
 * Stands in for microphones, players and recorders, paced by the Clock each is given and not by an
 * audio device. ReplayingMicrophone and FakeFrameCapture send pieces of fixed size from a
 * repeating timer: the first turns to silence after its recording, the second loops its signal.
 * MicrophoneAudioRecorder gathers a microphone's chunks into a WAV file, and ClockReplyPlayer
 * reports the end of a WAV after its playing time.
 */
#include "app/core/testing/fake_voice_audio.h"

#include <QFile>
#include <QTimer>

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zorva::testing {

ReplayingMicrophone::ReplayingMicrophone(Clock& clock, QByteArray pcm) : clock_(clock), pcm_(std::move(pcm)) {}

QByteArray ReplayingMicrophone::readPcmFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool ReplayingMicrophone::start(std::function<void(const QByteArray&)> onChunk, QString* error)
{
    if (!available_ || refused_) {
        if (error)
            *error = available_ ? QStringLiteral("access denied") : QStringLiteral("no microphone");
        return false;
    }
    ++starts_;
    offset_ = 0;
    onChunk_ = std::move(onChunk);
    timer_ = clock_.startTimer(kChunkInterval, true, [this] { deliver(); });
    return true;
}

void ReplayingMicrophone::stop()
{
    // Without a running timer nothing is counted, so a second stop in a row leaves stops_ as it
    // was.
    if (!timer_)
        return;
    ++stops_;
    timer_.reset();
    onChunk_ = {};
}

void ReplayingMicrophone::deliver()
{
    QByteArray chunk = pcm_.mid(offset_, kChunkBytes);
    offset_ += chunk.size();
    // Past the end of the recording mid returns fewer bytes or none; zeros fill the rest, so each
    // chunk has the full size.
    chunk.append(QByteArray(kChunkBytes - chunk.size(), '\0'));
    ++delivered_;
    // The callback is copied because it may call stop, which clears onChunk_ during the call.
    if (auto onChunk = onChunk_)
        onChunk(chunk);
}

void ClockReplyPlayer::play(const QString& wavPath, std::function<void(const QString&)> onDone)
{
    // A new play drops the timer and callback of the one before, whose onDone is then not called.
    timer_.reset();
    onDone_ = std::move(onDone);
    QFile file(wavPath);
    const QByteArray wav = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    played_.append(wav);
    QString error = failure_;
    if (error.isEmpty() && (wav.size() < 44 || !wav.startsWith("RIFF")))
        error = QStringLiteral("not a WAV file");
    const quint32 dataBytes = wav.size() >= 44 ? qFromLittleEndian<quint32>(wav.constData() + 40) : 0;
    // The data size stands at byte 40 of the 44-byte header. At 48000 bytes a second, 96000 bytes
    // last 2000 ms, whatever rate the header gives.
    const auto duration = std::chrono::milliseconds(qint64(dataBytes) * 1000 / 48000);
    // A silent player starts no timer, so onDone never comes for a good file; errors are still
    // reported.
    if (silent_ && error.isEmpty())
        return;
    timer_ = clock_.startTimer(error.isEmpty() ? duration : std::chrono::milliseconds(0), false, [this, error] {
        const QString reason = error;  // the timer holding this callback goes next
        timer_.reset();
        if (reason.isEmpty())
            ++completions_;
        // onDone_ is emptied before the call, so the callback can start another play without its
        // new callback being lost.
        if (auto done = std::exchange(onDone_, {}))
            done(reason);
    });
}

void ClockReplyPlayer::stop()
{
    ++stops_;
    timer_.reset();
    onDone_ = {};
}

bool MicrophoneAudioRecorder::start(const QString& filePath, const engine::RecordingFormat& format, QString* error)
{
    if (recording_ || !available_) {
        if (error)
            *error = recording_ ? QStringLiteral("a recording is already running") : QStringLiteral("no microphone");
        return false;
    }
    if (!microphone_.start([this](const QByteArray& chunk) { pcm_.append(chunk); }, error))
        return false;
    ++starts_;
    recording_ = true;
    path_ = filePath;
    format_ = format;
    // Samples of the previous recording go before the first write, which therefore holds a header
    // and no data. It makes an unwritable path fail at start and not at stop.
    pcm_.clear();
    if (!writeFile()) {
        microphone_.stop();
        recording_ = false;
        if (error)
            *error = QStringLiteral("cannot write the file");
        return false;
    }
    return true;
}

void MicrophoneAudioRecorder::stop()
{
    if (!recording_)
        return;
    microphone_.stop();
    recording_ = false;
    writeFile();
    // The signal comes from the event loop after stop has returned. The path is captured by value,
    // since a new recording may change path_ by then.
    QTimer::singleShot(0, this, [this, path = path_] { emit finished(path); });
}

void MicrophoneAudioRecorder::cancel()
{
    if (recording_)
        microphone_.stop();
    recording_ = false;
    QFile::remove(path_);
}

bool MicrophoneAudioRecorder::writeFile() const
{
    constexpr int kSourceRate = 24000;
    const int rate = format_.sampleRate > 0 ? format_.sampleRate : kSourceRate;
    const int channels = format_.channelCount > 0 ? format_.channelCount : 1;
    const qsizetype sourceSamples = pcm_.size() / 2;
    // Resamples by picking source samples: one second at 24000 becomes 16000 frames at a rate of
    // 16000, where frames 0, 1, 2 and 3 take samples 0, 1, 3 and 4. Without samples there are no
    // frames and the loop does not run.
    const qsizetype frames = sourceSamples * rate / kSourceRate;
    QByteArray data;
    data.reserve(frames * channels * 2);
    for (qsizetype i = 0; i < frames; ++i) {
        const qsizetype from = std::min(sourceSamples - 1, i * kSourceRate / rate);
        for (int c = 0; c < channels; ++c)
            data.append(pcm_.constData() + from * 2, 2);
    }
    QByteArray wav;
    auto u32 = [&wav](quint32 v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&wav](quint16 v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    wav.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes of the 44-byte header: 48000 data bytes give
    // 48036.
    u32(quint32(36 + data.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(quint16(channels));
    u32(quint32(rate));
    u32(quint32(rate * channels * 2));
    u16(quint16(channels * 2));
    u16(16);
    wav.append("data");
    u32(quint32(data.size()));
    wav.append(data);
    QFile file(path_);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(wav) == wav.size();
}

}  // namespace zorva::testing

namespace zorva::testing {

FakeFrameCapture::FakeFrameCapture(Clock& clock) : clock_(clock), signal_(tone(1000, kFrameSamples)) {}

QList<std::int16_t> FakeFrameCapture::tone(int frequencyHz, int samples, int sampleRate, int amplitude)
{
    QList<std::int16_t> out(samples);
    for (int i = 0; i < samples; ++i)
        out[i] = std::int16_t(std::lround(amplitude * std::sin(2.0 * M_PI * frequencyHz * i / sampleRate)));
    return out;
}

void FakeFrameCapture::listen(OnFrame onFrame, OnError onError)
{
    onFrame_ = std::move(onFrame);
    onError_ = std::move(onError);
}

QCoro::Task<> FakeFrameCapture::start()
{
    ++starts_;
    if (!startFailure_.isEmpty())
        throw std::runtime_error(startFailure_.toStdString());
    timer_ = clock_.startTimer(kFrameInterval, true, [this] {
        QList<std::int16_t> frame(kFrameSamples);
        // The offset carries over between frames so the signal goes on without a break. With
        // 4-sample frames and a 6-sample signal, the second frame takes samples 4, 5, 0 and 1, and
        // the offset becomes 2.
        for (int i = 0; i < kFrameSamples; ++i)
            frame[i] = signal_.isEmpty() ? 0 : signal_[(offset_ + i) % signal_.size()];
        offset_ = signal_.isEmpty() ? 0 : (offset_ + kFrameSamples) % signal_.size();
        deliver(frame);
    });
    co_return;
}

// The listeners and the offset stay, so a later start goes on with the signal where it stopped.
QCoro::Task<> FakeFrameCapture::stop()
{
    ++stops_;
    timer_.reset();
    co_return;
}

void FakeFrameCapture::deliver(const QList<std::int16_t>& samples)
{
    ++delivered_;
    if (onFrame_)
        onFrame_(samples);
}

void FakeFrameCapture::failStream(const QString& error)
{
    if (onError_)
        onError_(error);
}

QCoro::Task<> RecordingFramePlayback::start()
{
    ++starts_;
    // A failed start is counted but leaves running_ as it was; the exception reaches the caller
    // when it awaits the task.
    if (!startFailure_.isEmpty())
        throw std::runtime_error(startFailure_.toStdString());
    running_ = true;
    co_return;
}

QCoro::Task<> RecordingFramePlayback::stop()
{
    ++stops_;
    running_ = false;
    co_return;
}

// Samples are recorded whether or not playback is running.
void RecordingFramePlayback::push(const QList<std::int16_t>& samples) { pushed_.append(samples); }

}  // namespace zorva::testing
