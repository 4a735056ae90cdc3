#include "app/core/voice/call_note_sound.h"

#include "app/core/utils/clock.h"
#include "app/core/voice/voice_pcm.h"

#include <QFile>

#include <algorithm>
#include <utility>

namespace zorva {

namespace {

constexpr std::int64_t kBytesPerMs = CallNoteSound::kRate * 2 / 1000;
// How long after the release the sound of the held time may still be on its way.
constexpr std::chrono::milliseconds kPatience{1000};
// A note is cut at 60 s; nothing beyond a little more is kept.
constexpr qsizetype kMostBytes = 70 * 1000 * kBytesPerMs;

}  // namespace

CallNoteSound::CallNoteSound(const CallMicrophonePort& port, Clock& clock, QObject* parent)
    : QObject(parent), port_(port), clock_(clock)
{
    // A rejoin reopens the call's microphone: the note listens again. An ended call leaves silence
    // for the rest; a call after it is not this note's.
    connect(&port_, &CallMicrophonePort::callChanged, this, [this] {
        if (released_ || !tap_)
            return;
        if (port_.inCall())
            listen();
        else
            tap_.reset();
    });
}

CallNoteSound::~CallNoteSound() = default;

void CallNoteSound::start() { listen(); }

void CallNoteSound::listen()
{
    tap_.reset();
    placeNext_ = true;
    tap_ = port_.listen([this](const QByteArray& chunk) { hear(chunk); });
    // While the call's microphone is not running the port gives no tap yet; it still listens.
    if (!tap_)
        tap_ = std::make_unique<CallMicrophonePort::Tap>();
}

void CallNoteSound::hear(const QByteArray& chunk)
{
    if (chunk.isEmpty() || pcm_.size() >= kMostBytes)
        return;
    if (placeNext_) {
        placeNext_ = false;
        // The chunk's first sample was taken its own length before it came.
        const std::int64_t startsAt = clock_.monotonicMs() - chunk.size() / kBytesPerMs;
        if (soundAtMs_ < 0) {
            soundAtMs_ = startsAt;
        } else {
            const std::int64_t gapMs = startsAt - (soundAtMs_ + pcm_.size() / kBytesPerMs);
            if (gapMs > 0)
                pcm_.append(QByteArray(qsizetype(gapMs * kBytesPerMs), '\0'));
        }
    }
    pcm_.append(chunk);
    if (released_ && covered())
        finish();
}

void CallNoteSound::pictureStarted() { pictureAtMs_ = clock_.monotonicMs(); }

void CallNoteSound::release(std::function<void()> ready)
{
    if (released_)
        return;
    released_ = true;
    heldMs_ = pictureAtMs_ < 0 ? 0 : clock_.monotonicMs() - pictureAtMs_;
    ready_ = std::move(ready);
    if (covered()) {
        finish();
        return;
    }
    patience_ = clock_.startTimer(kPatience, false, [this] { finish(); });
}

bool CallNoteSound::covered() const
{
    return soundAtMs_ >= 0 && soundAtMs_ + pcm_.size() / kBytesPerMs >= pictureAtMs_ + heldMs_;
}

void CallNoteSound::finish()
{
    tap_.reset();
    patience_.reset();
    if (const std::function<void()> ready = std::exchange(ready_, nullptr))
        ready();
}

QByteArray CallNoteSound::heldSound() const
{
    const qsizetype wanted = qsizetype(heldMs_ * kBytesPerMs);
    QByteArray out;
    if (soundAtMs_ >= 0 && pictureAtMs_ >= 0) {
        const std::int64_t offsetMs = soundAtMs_ - pictureAtMs_;
        if (offsetMs >= 0)
            out = QByteArray(qsizetype(std::min<std::int64_t>(offsetMs * kBytesPerMs, wanted)), '\0') + pcm_;
        else
            out = pcm_.mid(qsizetype(-offsetMs * kBytesPerMs));
    }
    if (out.size() > wanted)
        out.truncate(wanted);
    else
        out.append(QByteArray(wanted - out.size(), '\0'));
    return out;
}

bool CallNoteSound::writeWave(const QString& path) const
{
    const QByteArray wav = buildWav(heldSound());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(wav) == wav.size();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

}  // namespace zorva
