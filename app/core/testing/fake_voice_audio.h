#pragma once

#include "app/core/utils/clock.h"
#include "app/core/voice/pcm_frame_audio.h"
#include "app/core/voice/voice_audio_io.h"
#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace zorva::testing {

// A microphone that replays PCM (24 kHz mono 16-bit) in 20 ms chunks on the injected Clock, then
// goes on with silent chunks, as a quiet room would. Without a device it fails as a machine
// without a microphone does.
class ReplayingMicrophone final : public PcmMicrophone {
public:
    static constexpr int kChunkBytes = 960;  // 20 ms
    static constexpr std::chrono::milliseconds kChunkInterval{20};

    explicit ReplayingMicrophone(Clock& clock, QByteArray pcm = {});
    // Reads the PCM from a file; an unreadable file replays nothing but silence.
    static QByteArray readPcmFile(const QString& path);

    void setPcm(QByteArray pcm) { pcm_ = std::move(pcm); }
    void setDeviceAvailable(bool available) { available_ = available; }
    // The device is there but will not open (the user declined it, another program holds it).
    void setRefused(bool refused) { refused_ = refused; }
    bool isAvailable() const override { return available_; }

    bool start(std::function<void(const QByteArray& chunk)> onChunk, QString* error) override;
    void stop() override;

    bool isRunning() const { return timer_ != nullptr; }
    int starts() const { return starts_; }
    int stops() const { return stops_; }
    int chunksDelivered() const { return delivered_; }

private:
    void deliver();

    Clock& clock_;
    QByteArray pcm_;
    bool available_ = true;
    bool refused_ = false;
    qsizetype offset_ = 0;
    std::function<void(const QByteArray&)> onChunk_;
    std::unique_ptr<ClockTimer> timer_;
    int starts_ = 0;
    int stops_ = 0;
    int delivered_ = 0;
};

// A player that "plays" a WAV file for as long as its data lasts on the injected Clock, then
// reports completion. It keeps a copy of every file it was given. It can be told to fail.
class ClockReplyPlayer final : public ReplyPlayer {
public:
    explicit ClockReplyPlayer(Clock& clock) : clock_(clock) {}

    void play(const QString& wavPath, std::function<void(const QString& error)> onDone) override;
    void stop() override;
    void prepare() override { ++prepares_; }

    // Every following play fails with `error` (empty: plays again).
    void setFailure(QString error) { failure_ = std::move(error); }
    // Plays never end (a lost output device).
    void setSilentForever(bool silent) { silent_ = silent; }

    bool isPlaying() const { return timer_ != nullptr; }
    const QList<QByteArray>& playedFiles() const { return played_; }
    int completions() const { return completions_; }
    int stops() const { return stops_; }
    int prepares() const { return prepares_; }

private:
    Clock& clock_;
    QString failure_;
    bool silent_ = false;
    std::function<void(const QString&)> onDone_;
    std::unique_ptr<ClockTimer> timer_;
    QList<QByteArray> played_;
    int completions_ = 0;
    int stops_ = 0;
    int prepares_ = 0;
};

// The engine's recorder over a test microphone: a file recording takes the microphone's PCM
// (24 kHz mono 16-bit), resamples it to the asked rate and channel count and writes a RIFF/WAVE
// file of 16-bit samples. The file exists (header only) from `start` on, as a real recorder's does;
// `stop` writes it whole and reports `finished` from the event loop. `cancel` deletes it.
class MicrophoneAudioRecorder final : public engine::AudioRecorderPlugin {
public:
    explicit MicrophoneAudioRecorder(PcmMicrophone& microphone) : microphone_(microphone) {}

    void setInputDevice(bool available) { available_ = available; }

    bool hasInputDevice() const override { return available_; }
    using AudioRecorderPlugin::start;
    bool start(const QString& filePath, const engine::RecordingFormat& format, QString* error) override;
    void stop() override;
    void cancel() override;
    bool isRecording() const override { return recording_; }

    int starts() const { return starts_; }
    const engine::RecordingFormat& lastFormat() const { return format_; }
    const QString& lastPath() const { return path_; }

private:
    bool writeFile() const;

    PcmMicrophone& microphone_;
    bool available_ = true;
    bool recording_ = false;
    QString path_;
    engine::RecordingFormat format_;
    QByteArray pcm_;
    int starts_ = 0;
};

}  // namespace zorva::testing

namespace zorva::testing {

// A call microphone that delivers one frame of 320 samples (16 kHz, 20 ms) every 20 ms on the
// injected Clock while started: a 1 kHz tone by default, or the given samples over and over.
class FakeFrameCapture final : public PcmFrameCapture {
public:
    static constexpr int kFrameSamples = 320;
    static constexpr std::chrono::milliseconds kFrameInterval{20};

    explicit FakeFrameCapture(Clock& clock);

    static QList<std::int16_t> tone(int frequencyHz, int samples, int sampleRate = 16000, int amplitude = 8000);

    void listen(OnFrame onFrame, OnError onError) override;
    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;

    // The next start fails with `error` (empty: starts again).
    void setStartFailure(QString error) { startFailure_ = std::move(error); }
    // Hands `samples` to the listener at once, as one frame.
    void deliver(const QList<std::int16_t>& samples);
    void failStream(const QString& error);

    bool isRunning() const { return timer_ != nullptr; }
    int framesDelivered() const { return delivered_; }
    int starts() const { return starts_; }
    int stops() const { return stops_; }

private:
    Clock& clock_;
    QString startFailure_;
    OnFrame onFrame_;
    OnError onError_;
    QList<std::int16_t> signal_;
    qsizetype offset_ = 0;
    std::unique_ptr<ClockTimer> timer_;
    int delivered_ = 0;
    int starts_ = 0;
    int stops_ = 0;
};

// A call speaker that keeps everything pushed to it.
class RecordingFramePlayback final : public PcmFramePlayback {
public:
    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    void push(const QList<std::int16_t>& samples) override;

    void setStartFailure(QString error) { startFailure_ = std::move(error); }

    bool isRunning() const { return running_; }
    const QList<QList<std::int16_t>>& pushed() const { return pushed_; }
    int starts() const { return starts_; }
    int stops() const { return stops_; }

private:
    QString startFailure_;
    bool running_ = false;
    QList<QList<std::int16_t>> pushed_;
    int starts_ = 0;
    int stops_ = 0;
};

}  // namespace zorva::testing
