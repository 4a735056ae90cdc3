#pragma once

#include "app/core/voice/voice_audio_io.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace zorva {

class CallMicrophonePort;

namespace engine {
class AudioPlayer;
class AudioPlayerPlugin;
class AudioRecorderPlugin;
}  // namespace engine

// The voice session's microphone over the engine's recorder plugin (its PCM stream).
class PluginPcmMicrophone final : public QObject, public PcmMicrophone {
    Q_OBJECT
public:
    explicit PluginPcmMicrophone(engine::AudioRecorderPlugin& recorder, QObject* parent = nullptr);
    ~PluginPcmMicrophone() override;

    bool start(std::function<void(const QByteArray& chunk)> onChunk, QString* error) override;
    void stop() override;
    bool isAvailable() const override;

private:
    engine::AudioRecorderPlugin& recorder_;
    std::function<void(const QByteArray&)> onChunk_;
    QMetaObject::Connection chunks_;
};

// The voice session's speaker over one player of the engine's audio player plugin.
class PluginReplyPlayer final : public QObject, public ReplyPlayer {
    Q_OBJECT
public:
    explicit PluginReplyPlayer(engine::AudioPlayerPlugin& players, QObject* parent = nullptr);

    void play(const QString& wavPath, std::function<void(const QString& error)> onDone) override;
    void stop() override;
    void prepare() override;

private:
    void finish(const QString& error);

    engine::AudioPlayerPlugin& players_;
    QPointer<engine::AudioPlayer> player_;
    std::function<void(const QString&)> onDone_;
};

// The microphone of a voice client: while a call runs, the call's microphone after its echo
// canceller, noise suppressor and gain control; otherwise the recorder plugin's PCM stream (see
// CallAwareMicrophone). None without a recorder. `calls` may be null.
std::unique_ptr<PcmMicrophone> makeVoiceMicrophone(engine::AudioRecorderPlugin* recorder,
                                                   const CallMicrophonePort* calls);

}  // namespace zorva
