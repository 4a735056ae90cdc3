#include "engine/plugins/audio_player/audio_player_plugin.h"

#include <QAudioOutput>
#include <QMediaPlayer>

#include <memory>

namespace zorva::engine {

namespace {

class QtAudioPlayer final : public AudioPlayer {
public:
    explicit QtAudioPlayer(QObject* parent) : AudioPlayer(parent), output_(this), player_(this)
    {
        player_.setAudioOutput(&output_);
        connect(&player_, &QMediaPlayer::positionChanged, this, &AudioPlayer::positionChanged);
        connect(&player_, &QMediaPlayer::durationChanged, this, &AudioPlayer::durationChanged);
        connect(&player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& message) {
            setState(State::Stopped);
            emit errorOccurred(message);
        });
        connect(&player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia && player_.loops() == 1)
                setState(State::Completed);
        });
    }

    void play(const QUrl& source) override
    {
        player_.setSource(source);
        player_.play();
        setState(State::Playing);
    }
    void pause() override
    {
        if (state_ != State::Playing)
            return;
        player_.pause();
        setState(State::Paused);
    }
    void resume() override
    {
        if (state_ != State::Paused)
            return;
        player_.play();
        setState(State::Playing);
    }
    void stop() override
    {
        player_.stop();
        setState(State::Stopped);
    }
    void seek(qint64 positionMs) override { player_.setPosition(positionMs); }
    void setVolume(double volume) override { output_.setVolume(float(qBound(0.0, volume, 1.0))); }
    void setLooping(bool looping) override { player_.setLoops(looping ? QMediaPlayer::Infinite : 1); }
    State state() const override { return state_; }
    qint64 positionMs() const override { return player_.position(); }
    qint64 durationMs() const override { return player_.duration(); }

private:
    void setState(State state)
    {
        if (state_ == state)
            return;
        state_ = state;
        emit stateChanged(state);
    }

    QAudioOutput output_;
    QMediaPlayer player_;
    State state_ = State::Stopped;
};

class QtAudioPlayerPlugin final : public AudioPlayerPlugin {
public:
    AudioPlayer* createPlayer(QObject* parent) override { return new QtAudioPlayer(parent); }
};

}  // namespace

void registerAudioPlayerPlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<QtAudioPlayerPlugin>());
}

}  // namespace zorva::engine
