#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zorva::engine {

class AudioPlayer;
class AudioRecorderPlugin;
class CameraPhoto;
class CodeScanner;
class SoundRegistry;
class VideoCamera;
class VideoPlayback;
class WebRtcPlugin;

// What the sound and media-device plugins do, built over Qt Multimedia in a library of its own
// ("zorva_media" beside the engine). The sound libraries it pulls in (the sound server's client,
// the codecs) cost a noticeable part of a start, and nothing before the first screen plays or
// records, so the plugins load it on their first call instead of at program start.
class MediaBackend {
public:
    virtual ~MediaBackend() = default;
    virtual AudioPlayer* createPlayer(QObject* parent) = 0;
    virtual std::unique_ptr<AudioRecorderPlugin> createRecorder() = 0;
    virtual std::unique_ptr<WebRtcPlugin> createWebRtc() = 0;
    // The camera and QR decoder live here too, so that neither loads before a scan.
    virtual CodeScanner* createCodeScanner(QObject* parent) = 0;
    // A camera photo for the chat's attachments, on the same camera layer.
    virtual CameraPhoto* createCameraPhoto(QObject* parent) = 0;
    // Video playback painted from frames, and the round-note camera.
    virtual VideoPlayback* createVideoPlayback(QObject* parent) = 0;
    virtual VideoCamera* createVideoCamera(QObject* parent) = 0;
    // A recorded picture and a sound put together into one file (see VideoMediaPlugin::joinSound).
    virtual void joinSound(const QString& picture, const QString& sound, const QString& out, QObject* context,
                           std::function<void(const QString& error)> done) = 0;
    // Starts the decoder scan on a worker thread (see AudioPlayerPlugin::prepare); returns at once.
    virtual void prepare() {}
};

// The backend's entry point, exported by the library.
inline constexpr const char* kMediaBackendEntry = "zorva_media_backend";
using MediaBackendEntry = MediaBackend* (*)();

// Loads the media library on the first call of `backend()`. One per plugin registry, shared by the
// plugins that need it; the library itself stays loaded for the rest of the process, since players
// and recorders made by it may live until the program ends. UI thread only.
class MediaBackendLoader {
public:
    MediaBackendLoader();
    ~MediaBackendLoader();
    MediaBackendLoader(const MediaBackendLoader&) = delete;
    MediaBackendLoader& operator=(const MediaBackendLoader&) = delete;

    // The media framework's plug-in registry of this process's user, built aside once start-up is
    // over; the backend is loaded only once a build under way has ended.
    SoundRegistry& soundRegistry() { return *soundRegistry_; }

    // The backend, or null when the library cannot be loaded (the reason is logged once); the
    // plugins then answer as a machine without sound devices does.
    MediaBackend* backend();

    // Maps the library's file on a worker thread (the sound libraries it links take tens of
    // milliseconds to map), then calls `then` on the UI thread unless `context` is gone by then;
    // `backend()` afterwards finds the file mapped. At once when it is mapped already.
    void loadAside(QObject* context, std::function<void()> then);
    bool isMapped() const { return tried_ || (aside_ && aside_->mapped); }

private:
    // Shared with the worker, so that the loader may go before it ends.
    struct Aside {
        bool mapped = false;
        std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
    };

    std::unique_ptr<SoundRegistry> soundRegistry_;
    bool tried_ = false;
    MediaBackend* backend_ = nullptr;
    std::shared_ptr<Aside> aside_;
};

}  // namespace zorva::engine
