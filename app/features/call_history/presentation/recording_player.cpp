#include "app/features/call_history/presentation/recording_player.h"

#include "engine/plugins/audio_player/audio_player_plugin.h"

namespace zorva {

PluginRecordingPlayer::PluginRecordingPlayer(engine::AudioPlayerPlugin& plugin, QObject* parent)
    : RecordingPlayer(parent), player_(plugin.createPlayer(this))
{
    if (!player_)
        return;
    connect(player_, &engine::AudioPlayer::stateChanged, this, [this](engine::AudioPlayer::State state) {
        switch (state) {
        case engine::AudioPlayer::State::Playing: emit stateChanged(State::Playing); break;
        case engine::AudioPlayer::State::Paused: emit stateChanged(State::Paused); break;
        case engine::AudioPlayer::State::Stopped: emit stateChanged(State::Stopped); break;
        case engine::AudioPlayer::State::Completed:
            emit stateChanged(State::Completed);
            emit completed();
            break;
        }
    });
    connect(player_, &engine::AudioPlayer::positionChanged, this, &RecordingPlayer::positionChanged);
    connect(player_, &engine::AudioPlayer::durationChanged, this, &RecordingPlayer::durationChanged);
}

PluginRecordingPlayer::~PluginRecordingPlayer()
{
    if (player_)
        player_->stop();
}

void PluginRecordingPlayer::play(const QUrl& source)
{
    if (player_)
        player_->play(source);
}

void PluginRecordingPlayer::pause()
{
    if (player_)
        player_->pause();
}

void PluginRecordingPlayer::resume()
{
    if (player_)
        player_->resume();
}

void PluginRecordingPlayer::stop()
{
    if (player_)
        player_->stop();
}

void PluginRecordingPlayer::seek(qint64 positionMs)
{
    if (player_)
        player_->seek(positionMs);
}

void PluginRecordingPlayer::setPlaybackRate(double rate)
{
    if (player_)
        player_->setPlaybackRate(rate);
}

}  // namespace zorva
