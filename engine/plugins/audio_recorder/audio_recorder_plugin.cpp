#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"

#include "engine/plugins/media/media_backend.h"
#include "engine/plugins/media/sound_registry.h"

#include <memory>
#include <optional>
#include <utility>

namespace zorva::engine {

bool AudioRecorderPlugin::startPcmStream(QString* error)
{
    if (error)
        *error = QStringLiteral("no microphone");
    return false;
}

bool AudioRecorderPlugin::startFed(const QString&, const RecordingFormat&, int, QString* error)
{
    if (error)
        *error = QStringLiteral("recording handed-over sound is not supported");
    return false;
}

namespace {

// The recorder of the media library, loaded at the first call; its signals are passed on. Without
// the library there is no microphone.
class LazyAudioRecorder final : public AudioRecorderPlugin {
public:
    explicit LazyAudioRecorder(MediaBackendLoader& media) : media_(media) {}
    bool hasInputDevice() const override
    {
        AudioRecorderPlugin* inner = backend();
        return inner && inner->hasInputDevice();
    }
    using AudioRecorderPlugin::start;
    bool start(const QString& filePath, const RecordingFormat& format, QString* error) override
    {
        if (AudioRecorderPlugin* inner = backend())
            return inner->start(filePath, format, error);
        if (error)
            *error = QStringLiteral("no microphone");
        return false;
    }
    void prepare(const QString& suffix, const RecordingFormat& format) override
    {
        // Readied once a build of the media framework's plug-in registry under way has ended, rather
        // than held for it; a start meanwhile waits for it (see MediaBackendLoader::backend).
        SoundRegistry& registry = media_.soundRegistry();
        if (!inner_ && registry.isBuilding()) {
            if (!pending_)
                connect(
                    &registry, &SoundRegistry::built, this,
                    [this] {
                        if (const std::optional<std::pair<QString, RecordingFormat>> asked =
                                std::exchange(pending_, {}))
                            prepare(asked->first, asked->second);
                    },
                    Qt::SingleShotConnection);
            pending_ = {suffix, format};
            return;
        }
        // The media library is mapped on a worker first: mapped here, the sound libraries it links
        // held the UI thread right after a chat room's first frame.
        if (!inner_ && !media_.isMapped()) {
            media_.loadAside(this, [this, suffix, format] { prepare(suffix, format); });
            return;
        }
        if (AudioRecorderPlugin* inner = backend())
            inner->prepare(suffix, format);
    }
    void stop() override
    {
        if (inner_)
            inner_->stop();
    }
    void cancel() override
    {
        if (inner_)
            inner_->cancel();
    }
    bool isRecording() const override { return inner_ && inner_->isRecording(); }
    bool startFed(const QString& filePath, const RecordingFormat& format, int pcmRate, QString* error) override
    {
        if (AudioRecorderPlugin* inner = backend())
            return inner->startFed(filePath, format, pcmRate, error);
        return AudioRecorderPlugin::startFed(filePath, format, pcmRate, error);
    }
    void feed(const QByteArray& pcm) override
    {
        if (inner_)
            inner_->feed(pcm);
    }
    bool startPcmStream(QString* error) override
    {
        if (AudioRecorderPlugin* inner = backend())
            return inner->startPcmStream(error);
        return AudioRecorderPlugin::startPcmStream(error);
    }
    void stopPcmStream() override
    {
        if (inner_)
            inner_->stopPcmStream();
    }
    bool isStreaming() const override { return inner_ && inner_->isStreaming(); }

private:
    AudioRecorderPlugin* backend() const
    {
        if (!inner_)
            if (MediaBackend* media = media_.backend()) {
                inner_ = media->createRecorder();
                auto* self = const_cast<LazyAudioRecorder*>(this);
                connect(inner_.get(), &AudioRecorderPlugin::finished, self, &AudioRecorderPlugin::finished);
                connect(inner_.get(), &AudioRecorderPlugin::errorOccurred, self, &AudioRecorderPlugin::errorOccurred);
                connect(inner_.get(), &AudioRecorderPlugin::pcmChunk, self, &AudioRecorderPlugin::pcmChunk);
            }
        return inner_.get();
    }

    MediaBackendLoader& media_;
    mutable std::unique_ptr<AudioRecorderPlugin> inner_;
    // The last readying asked for while the registry was being built.
    std::optional<std::pair<QString, RecordingFormat>> pending_;
};

}  // namespace

void registerAudioRecorderPlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<LazyAudioRecorder>(registrar->mediaBackend()));
}

}  // namespace zorva::engine
