#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace zorva {

// The microphone of a voice session: a stream of signed 16-bit little-endian PCM chunks at
// 24,000 Hz, one channel, without gain control, echo cancellation or noise suppression.
// Chunks arrive on the UI thread, in order, until `stop`; none arrives after `stop` returns.
class PcmMicrophone {
public:
    virtual ~PcmMicrophone() = default;
    // Starts a capture that hands every chunk to `onChunk`; a capture already running is replaced.
    // False with `error` when there is no input device or it cannot be opened.
    virtual bool start(std::function<void(const QByteArray& chunk)> onChunk, QString* error) = 0;
    // Ends the capture; a no-op when none runs.
    virtual void stop() = 0;
    // Whether the machine has an input device at all; a start may still fail (access declined,
    // the device busy).
    virtual bool isAvailable() const { return true; }
};

// The speaker of a voice session: plays one WAV file at a time.
class ReplyPlayer {
public:
    virtual ~ReplyPlayer() = default;
    // Plays `wavPath` from the beginning, replacing what was playing (whose `onDone` is then never
    // called). `onDone` runs once on the UI thread: with an empty text when playback completed, with
    // the reason when the file could not be played (also when there is no output device).
    virtual void play(const QString& wavPath, std::function<void(const QString& error)> onDone) = 0;
    // Stops playback; the pending `onDone` is dropped.
    virtual void stop() = 0;
    // A session is starting and a reply will follow within seconds: whatever the first play needs
    // is readied now, off the UI thread.
    virtual void prepare() {}
};

// The microphone of a machine without one: every start fails with "no microphone", which fails
// the session's start.
class MissingMicrophone final : public PcmMicrophone {
public:
    bool start(std::function<void(const QByteArray&)>, QString* error) override
    {
        if (error)
            *error = QStringLiteral("no microphone");
        return false;
    }
    void stop() override {}
    bool isAvailable() const override { return false; }
};

// The speaker of a machine without one: every reply ends at once with "no audio output".
class MissingPlayer final : public ReplyPlayer {
public:
    void play(const QString&, std::function<void(const QString&)> onDone) override
    {
        onDone(QStringLiteral("no audio output"));
    }
    void stop() override {}
};

}  // namespace zorva
