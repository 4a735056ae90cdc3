#include "app/core/testing/fake_voice_audio.h"

#include <QFile>
#include <QtEndian>

namespace zorva::testing {

ReplayingMicrophone::ReplayingMicrophone(Clock& clock, QByteArray pcm) : clock_(clock), pcm_(std::move(pcm)) {}

QByteArray ReplayingMicrophone::readPcmFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool ReplayingMicrophone::start(std::function<void(const QByteArray&)> onChunk, QString* error)
{
    if (!available_) {
        if (error)
            *error = QStringLiteral("no microphone");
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
    chunk.append(QByteArray(kChunkBytes - chunk.size(), '\0'));
    ++delivered_;
    if (auto onChunk = onChunk_)
        onChunk(chunk);
}

void ClockReplyPlayer::play(const QString& wavPath, std::function<void(const QString&)> onDone)
{
    timer_.reset();
    onDone_ = std::move(onDone);
    QFile file(wavPath);
    const QByteArray wav = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    played_.append(wav);
    QString error = failure_;
    if (error.isEmpty() && (wav.size() < 44 || !wav.startsWith("RIFF")))
        error = QStringLiteral("not a WAV file");
    const quint32 dataBytes = wav.size() >= 44 ? qFromLittleEndian<quint32>(wav.constData() + 40) : 0;
    const auto duration = std::chrono::milliseconds(qint64(dataBytes) * 1000 / 48000);
    if (silent_ && error.isEmpty())
        return;
    timer_ = clock_.startTimer(error.isEmpty() ? duration : std::chrono::milliseconds(0), false, [this, error] {
        const QString reason = error;  // the timer holding this callback goes next
        timer_.reset();
        if (reason.isEmpty())
            ++completions_;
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

}  // namespace zorva::testing
