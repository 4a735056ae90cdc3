#include "engine/plugins/media/media_backend.h"
#include "engine/plugins/media/video_media.h"

#include <QTimer>

#include <memory>

namespace zorva::engine {

namespace {

// Stands in when the media library is missing: every source fails, as an unplayable file does.
class NoVideoPlayback final : public VideoPlayback {
public:
    using VideoPlayback::VideoPlayback;
    void setSource(const QUrl&) override
    {
        // Fails on a later turn of the event loop, so a caller that connects to `failed` just
        // after this call still hears it. With `this` as the context, a player deleted before then
        // emits nothing.
        QTimer::singleShot(0, this, [this] { emit failed(QStringLiteral("video is not available")); });
    }
    void play() override {}
    void pause() override {}
    void seek(qint64) override {}
    void setVolume(double) override {}
    void setLooping(bool) override {}
    bool isPlaying() const override { return false; }
    qint64 positionMs() const override { return 0; }
    qint64 durationMs() const override { return 0; }
    QSize videoSize() const override { return {}; }
    QImage currentFrame() const override { return {}; }
};

class NoVideoCamera final : public VideoCamera {
public:
    using VideoCamera::VideoCamera;
    bool hasCamera() const override { return false; }
    void start() override
    {
        QTimer::singleShot(0, this, [this] { emit failed(QStringLiteral("no camera")); });
    }
    bool isReady() const override { return false; }
    // Unlike `start`, this emits before it returns, so directly connected slots run inside the
    // call and have to be connected beforehand.
    void startRecording(const QString&) override { emit failed(QStringLiteral("no camera")); }
    void stopRecording() override {}
    bool isRecording() const override { return false; }
    void stop() override {}
    QImage currentFrame() const override { return {}; }
};

class LazyVideoMediaPlugin final : public VideoMediaPlugin {
public:
    explicit LazyVideoMediaPlugin(MediaBackendLoader& media) : media_(media) {}
    VideoPlayback* createPlayback(QObject* parent) override
    {
        if (MediaBackend* backend = media_.backend())
            return backend->createVideoPlayback(parent);
        return new NoVideoPlayback(parent);
    }
    VideoCamera* createCamera(QObject* parent) override
    {
        if (MediaBackend* backend = media_.backend())
            return backend->createVideoCamera(parent);
        return new NoVideoCamera(parent);
    }
    void joinSound(const QString& picture, const QString& sound, const QString& out, QObject* context,
                   std::function<void(const QString& error)> done) override
    {
        // `done` is moved in one branch only, so exactly one side gets the callback to answer
        // with.
        if (MediaBackend* backend = media_.backend())
            backend->joinSound(picture, sound, out, context, std::move(done));
        else
            VideoMediaPlugin::joinSound(picture, sound, out, context, std::move(done));
    }

private:
    // Held by reference, so the loader has to outlive this plugin.
    MediaBackendLoader& media_;
};

}  // namespace

void VideoMediaPlugin::joinSound(const QString&, const QString&, const QString&, QObject* context,
                                 std::function<void(const QString& error)> done)
{
    // The answer comes once the caller has returned, and is dropped if `context` is destroyed
    // first. Nothing is written to the output path.
    QTimer::singleShot(0, context, [done = std::move(done)] { done(QStringLiteral("video is not available")); });
}

void registerVideoMediaPlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<LazyVideoMediaPlugin>(registrar->mediaBackend()));
}

}  // namespace zorva::engine
