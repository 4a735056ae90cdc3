/*
 * Adapts the engine's recorder and player plugins to the microphone and speaker interfaces of a
 * voice session. Sound flows in from the recorder's chunk signal through a stored callback, and a
 * reply goes out as a local WAV file whose end comes back through a one-shot callback. Starting
 * the microphone or playing a reply replaces whatever ran before.
 */
#include "app/core/voice/plugin_voice_audio.h"

#include "app/core/voice/call_aware_microphone.h"

#include "engine/plugins/audio_player/audio_player_plugin.h"
#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"

#include <QUrl>

namespace zorva {

PluginPcmMicrophone::PluginPcmMicrophone(engine::AudioRecorderPlugin& recorder, QObject* parent)
    : QObject(parent), recorder_(recorder)
{
}

PluginPcmMicrophone::~PluginPcmMicrophone() { stop(); }

bool PluginPcmMicrophone::start(std::function<void(const QByteArray&)> onChunk, QString* error)
{
    // Without this, a second start would leave the first connection alive and deliver each chunk
    // twice.
    stop();
    onChunk_ = std::move(onChunk);
    // Connected before the stream starts, so a chunk sent while it is starting is not lost.
    chunks_ = connect(&recorder_, &engine::AudioRecorderPlugin::pcmChunk, this, [this](const QByteArray& chunk) {
        if (onChunk_)
            onChunk_(chunk);
    });
    if (recorder_.startPcmStream(error))
        return true;
    // Takes the connection and callback down again, so a failed start leaves nothing that could
    // still deliver.
    stop();
    return false;
}

bool PluginPcmMicrophone::isAvailable() const { return recorder_.hasInputDevice(); }

void PluginPcmMicrophone::stop()
{
    disconnect(chunks_);
    onChunk_ = {};
    recorder_.stopPcmStream();
}

PluginReplyPlayer::PluginReplyPlayer(engine::AudioPlayerPlugin& players, QObject* parent)
    : QObject(parent), players_(players)
{
}

// Not when the player is made: voice screens make theirs as they open, and readying the decoders
// loads the media framework with all its plug-ins (about 6 MB) for a page that may never speak.
void PluginReplyPlayer::prepare() { players_.prepare(); }

void PluginReplyPlayer::play(const QString& wavPath, std::function<void(const QString&)> onDone)
{
    // The previous reply's callback is dropped uncalled: a replaced reply never reports its end.
    onDone_ = std::move(onDone);
    if (!player_) {
        player_ = players_.createPlayer(this);
        connect(player_, &engine::AudioPlayer::stateChanged, this, [this](engine::AudioPlayer::State state) {
            if (state == engine::AudioPlayer::State::Completed)
                finish({});
        });
        connect(player_, &engine::AudioPlayer::errorOccurred, this, [this](const QString& message) {
            finish(message.isEmpty() ? QStringLiteral("playback failed") : message);
        });
    }
    player_->stop();
    player_->play(QUrl::fromLocalFile(wavPath));
}

void PluginReplyPlayer::stop()
{
    // Cleared before the player stops, so a stop asked for by the caller is not reported as an
    // end.
    onDone_ = {};
    if (player_)
        player_->stop();
}

void PluginReplyPlayer::finish(const QString& error)
{
    // Taken out first: the callback may start the next reply.
    if (auto done = std::exchange(onDone_, {}))
        done(error);
}

std::unique_ptr<PcmMicrophone> makeVoiceMicrophone(engine::AudioRecorderPlugin* recorder,
                                                   const CallMicrophonePort* calls)
{
    if (!recorder)
        return nullptr;
    return std::make_unique<CallAwareMicrophone>(calls, std::make_unique<PluginPcmMicrophone>(*recorder));
}

}  // namespace zorva
