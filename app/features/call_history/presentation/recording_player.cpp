/*
 * Puts the engine's audio player behind the interface of the recording screens and keeps the last
 * reported values for a screen to draw. Signals travel from the engine's player through
 * PluginCallRecordingPlayer to RecordingPlayback, which stores the value before it runs the
 * screen's callback. Without an engine player the commands do nothing.
 */
#include "app/features/call_history/presentation/recording_player.h"

#include "engine/plugins/audio_player/audio_player_plugin.h"

namespace zorva {

PluginCallRecordingPlayer::PluginCallRecordingPlayer(engine::AudioPlayerPlugin& plugin, QObject* parent)
    : CallRecordingPlayer(parent), player_(plugin.createPlayer(this))
{
    if (!player_)
        return;
    connect(player_, &engine::AudioPlayer::stateChanged, this, [this](engine::AudioPlayer::State state) {
        switch (state) {
        case engine::AudioPlayer::State::Playing: emit stateChanged(State::Playing); break;
        case engine::AudioPlayer::State::Paused: emit stateChanged(State::Paused); break;
        case engine::AudioPlayer::State::Stopped: emit stateChanged(State::Stopped); break;
        // The end is told twice, state first: a RecordingPlayback runs `changed` with Completed
        // and the old position, and then handles completed(), which resets the position.
        case engine::AudioPlayer::State::Completed:
            emit stateChanged(State::Completed);
            emit completed();
            break;
        }
    });
    connect(player_, &engine::AudioPlayer::positionChanged, this, &CallRecordingPlayer::positionChanged);
    connect(player_, &engine::AudioPlayer::durationChanged, this, &CallRecordingPlayer::durationChanged);
}

PluginCallRecordingPlayer::~PluginCallRecordingPlayer()
{
    if (player_)
        player_->stop();
}

void PluginCallRecordingPlayer::play(const QUrl& source)
{
    if (player_)
        player_->play(source);
}

void PluginCallRecordingPlayer::pause()
{
    if (player_)
        player_->pause();
}

void PluginCallRecordingPlayer::resume()
{
    if (player_)
        player_->resume();
}

void PluginCallRecordingPlayer::stop()
{
    if (player_)
        player_->stop();
}

void PluginCallRecordingPlayer::seek(qint64 positionMs)
{
    if (player_)
        player_->seek(positionMs);
}

void PluginCallRecordingPlayer::setPlaybackRate(double rate)
{
    if (player_)
        player_->setPlaybackRate(rate);
}

RecordingPlayback::~RecordingPlayback()
{
    if (!player)
        return;
    // Cut before the delete, because the player's destructor stops the sound and a signal from
    // that stop would otherwise reach callbacks of an object being destroyed.
    QObject::disconnect(player, nullptr, context_, nullptr);
    delete player;
}

// Meant for one call per object: an earlier player is neither disconnected nor deleted here. The
// connected lambdas hold a bare `this`, so the object must stay where it is until its destructor
// disconnects them.
void RecordingPlayback::attach(CallRecordingPlayer* p, QObject* context, std::function<void()> changed,
                               std::function<void()> completed)
{
    player = p;
    context_ = context;
    if (!player)
        return;
    QObject::connect(player, &CallRecordingPlayer::stateChanged, context,
                     [this, changed](CallRecordingPlayer::State next) {
                         state = next;
                         changed();
                     });
    QObject::connect(player, &CallRecordingPlayer::positionChanged, context, [this, changed](qint64 ms) {
        positionMs = ms;
        changed();
    });
    QObject::connect(player, &CallRecordingPlayer::durationChanged, context, [this, changed](qint64 ms) {
        lengthMs = ms;
        changed();
    });
    QObject::connect(player, &CallRecordingPlayer::completed, context, [this, changed, completed] {
        positionMs = 0;
        completed();
        changed();
    });
}

}  // namespace zorva
