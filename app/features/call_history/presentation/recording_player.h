#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

namespace zorva::engine {
class AudioPlayer;
class AudioPlayerPlugin;
}  // namespace zorva::engine

namespace zorva {

// What the recording screens need of an audio player: play a URL from its start, pause, resume,
// stop, seek, a playback rate, and word of its state, position, length and of the end of the
// sound. The screens own their player; destroying it releases the sound.
class CallRecordingPlayer : public QObject {
    Q_OBJECT
public:
    enum class State { Stopped, Playing, Paused, Completed };
    Q_ENUM(State)

    using QObject::QObject;

    virtual void play(const QUrl& source) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual void seek(qint64 positionMs) = 0;
    // May fail silently: the screens ignore a rate the player cannot apply.
    virtual void setPlaybackRate(double rate) = 0;

signals:
    void stateChanged(zorva::CallRecordingPlayer::State state);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    // The sound played to its end.
    void completed();
};

// A recording player on the engine's audio player plugin.
class PluginCallRecordingPlayer final : public CallRecordingPlayer {
    Q_OBJECT
public:
    PluginCallRecordingPlayer(engine::AudioPlayerPlugin& plugin, QObject* parent = nullptr);
    ~PluginCallRecordingPlayer() override;

    void play(const QUrl& source) override;
    void pause() override;
    void resume() override;
    void stop() override;
    void seek(qint64 positionMs) override;
    void setPlaybackRate(double rate) override;

private:
    QPointer<engine::AudioPlayer> player_;
};

// What a screen shows of its recording player: the state, position and length its signals last
// gave. `changed` runs after each of them; at the end of the sound the position goes back to 0,
// `completed` runs and then `changed`. The player is the screen's: it is deleted with this.
class RecordingPlayback {
public:
    RecordingPlayback() = default;
    RecordingPlayback(const RecordingPlayback&) = delete;
    RecordingPlayback& operator=(const RecordingPlayback&) = delete;
    ~RecordingPlayback();

    // Takes `player` (none leaves playback out); `context` ends the callbacks when it goes.
    void attach(CallRecordingPlayer* player, QObject* context, std::function<void()> changed,
                std::function<void()> completed);

    CallRecordingPlayer* player = nullptr;
    CallRecordingPlayer::State state = CallRecordingPlayer::State::Stopped;
    qint64 positionMs = 0;
    qint64 lengthMs = 0;

private:
    QObject* context_ = nullptr;
};

}  // namespace zorva
