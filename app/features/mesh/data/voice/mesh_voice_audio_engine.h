#pragma once

#include "app/core/voice/pcm_frame_audio.h"
#include "app/features/mesh/data/voice/jitter_buffer.h"
#include "app/features/mesh/data/voice/opus_codec.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

namespace zorva {

class Clock;
class ClockTimer;

// The call microphone of the desktop: the platform channel "pelno.zorva/mesh_audio_capture" has no
// native side here, so starting fails as such a channel does.
class AudioCapture final : public PcmFrameCapture {
public:
    static constexpr const char* kChannel = "pelno.zorva/mesh_audio_capture";
    void listen(OnFrame onFrame, OnError onError) override;
    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    // One event of the frames channel: a byte array of 16-bit little-endian samples.
    void onEvent(const QVariant& event);

private:
    OnFrame onFrame_;
    OnError onError_;
};

// The call speaker of the desktop: "pelno.zorva/mesh_audio_playback" has no native side here.
class AudioPlayback final : public PcmFramePlayback {
public:
    static constexpr const char* kChannel = "pelno.zorva/mesh_audio_playback";
    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    void push(const QList<std::int16_t>& samples) override;
};

// The media of one active mesh call: microphone frames to Opus packets on `outbound`, received
// packets through the jitter buffer to the speaker every 20 ms. Lives for one call, never restarts.
class MeshVoiceAudioEngine : public QObject {
    Q_OBJECT
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kFrameSamples = 320;
    static constexpr std::chrono::milliseconds kPlayoutInterval{kFrameSamples * 1000 / kSampleRate};

    // Creates the encoder and the decoder: throws when the codec library cannot be used.
    MeshVoiceAudioEngine(std::unique_ptr<PcmFrameCapture> capture, std::unique_ptr<PcmFramePlayback> playback,
                         Clock& clock, QObject* parent = nullptr);
    ~MeshVoiceAudioEngine() override;

    // Capture, then playback, then the frame subscription and the playout timer. Fails with the
    // channels' failures.
    QCoro::Task<> start();
    // Stops everything and releases the codecs; `outbound` closes.
    QCoro::Task<> stop();

    JitterBuffer& jitter() { return jitter_; }
    bool isRunning() const { return playout_ != nullptr; }

signals:
    // One Opus packet per captured frame.
    void outbound(const QByteArray& packet);
    void outboundClosed();

private:
    void onFrame(const QList<std::int16_t>& pcm);
    void onTick();

    std::unique_ptr<PcmFrameCapture> capture_;
    std::unique_ptr<PcmFramePlayback> playback_;
    Clock& clock_;
    OpusEncoder encoder_;
    OpusDecoder decoder_;
    JitterBuffer jitter_;
    std::unique_ptr<ClockTimer> playout_;
    bool stopped_ = false;
};

// Builds a call's engine; throws when it cannot be made.
using MeshVoiceAudioEngineFactory = std::function<std::unique_ptr<MeshVoiceAudioEngine>()>;

// The engine over the platform's AudioCapture and AudioPlayback.
std::unique_ptr<MeshVoiceAudioEngine> defaultMeshVoiceAudioEngine(Clock& clock);

}  // namespace zorva
