#include "engine/plugins/audio_player/audio_player_plugin.h"

#include "engine/plugins/media/media_backend.h"

#include <memory>

namespace zorva::engine {

namespace {

// Without the sound library nothing plays: every start reports the error at once.
class SilentAudioPlayer final : public AudioPlayer {
public:
    using AudioPlayer::AudioPlayer;
    void play(const QUrl&) override { emit errorOccurred(QStringLiteral("sound is not available")); }
    void pause() override {}
    void resume() override {}
    void stop() override {}
    void seek(qint64) override {}
    void setVolume(double) override {}
    void setLooping(bool) override {}
    State state() const override { return State::Stopped; }
    qint64 positionMs() const override { return 0; }
    qint64 durationMs() const override { return 0; }
};

// Players come from the media library, loaded by the first one asked for.
class LazyAudioPlayerPlugin final : public AudioPlayerPlugin {
public:
    explicit LazyAudioPlayerPlugin(MediaBackendLoader& media) : media_(media) {}
    AudioPlayer* createPlayer(QObject* parent) override
    {
        if (MediaBackend* backend = media_.backend())
            return backend->createPlayer(parent);
        return new SilentAudioPlayer(parent);
    }
    void prepare() override
    {
        if (MediaBackend* backend = media_.backend())
            backend->prepare();
    }

private:
    MediaBackendLoader& media_;
};

}  // namespace

void registerAudioPlayerPlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<LazyAudioPlayerPlugin>(registrar->mediaBackend()));
}

}  // namespace zorva::engine
