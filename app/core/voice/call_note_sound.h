#pragma once

#include "app/core/voice/call_microphone_port.h"
#include "app/core/voice/voice_pcm.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace zorva {

class Clock;
class ClockTimer;

// The sound of one video note recorded during a call: the call's microphone after its echo
// canceller, noise suppressor and gain control, so that the far end the loudspeaker plays is not in
// the note, recorded beside the camera's picture and put into its file afterwards. The picture's
// start and each stretch of the call's sound are timed on the one clock, so the sound is placed
// against the picture and covers the time held, as a voice note's does. It keeps to the call: a
// call that ends (or a microphone that gives nothing) leaves silence, never the device's sound.
// UI thread only.
class CallNoteSound final : public QObject {
    Q_OBJECT
public:
    // The sound `port` hands over: signed 16-bit little-endian PCM at 24,000 Hz, one channel.
    static constexpr int kRate = kVoiceSampleRate;

    CallNoteSound(const CallMicrophonePort& port, Clock& clock, QObject* parent = nullptr);
    ~CallNoteSound() override;

    // Listens to the call, from before the picture's recording is asked for.
    void start();
    // The picture's recording began now: the note's time zero.
    void pictureStarted();
    // The hold ended now. `ready` follows once the call's sound of the time held has come, or at
    // the latest a second later (a call that ended, a microphone that stopped); once.
    void release(std::function<void()> ready);
    // The sound of the time held from the picture's start, silence where the call gave none.
    QByteArray heldSound() const;
    // heldSound() as a WAV file at `path`; false when it cannot be written.
    bool writeWave(const QString& path) const;

private:
    void listen();
    void hear(const QByteArray& chunk);
    bool covered() const;
    void finish();

    const CallMicrophonePort& port_;
    Clock& clock_;
    std::unique_ptr<CallMicrophonePort::Tap> tap_;
    std::unique_ptr<ClockTimer> patience_;
    std::function<void()> ready_;
    // The call's sound from its first sample, gaps it left filled with silence.
    QByteArray pcm_;
    std::int64_t soundAtMs_ = -1;
    std::int64_t pictureAtMs_ = -1;
    std::int64_t heldMs_ = 0;
    // The next chunk is the first of a listening: placed by the time it came, not after the last.
    bool placeNext_ = true;
    bool released_ = false;
};

}  // namespace zorva
