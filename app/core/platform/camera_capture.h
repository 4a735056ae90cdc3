#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zorva::engine {
class MediaBackendLoader;
}

namespace zorva {

// A photo from the machine's camera, taken with the engine's media library (Qt Multimedia): the
// one camera capture of the app, for the chat's attachments and for avatars. The camera opens for
// the capture only. Photos go to the app's private temporary folder, never the shared one, where
// every user could read them. UI thread only.
class CameraCapture {
public:
    // `media`: the engine's media library; null gives a machine without a camera.
    explicit CameraCapture(engine::MediaBackendLoader* media) : media_(media) {}

    // Whether a camera is connected now (the media library loads on the first question).
    bool hasCamera() const;
    // One photo as a JPEG of `quality` (0 to 100); its path, or none when there is no camera or
    // the capture failed.
    QCoro::Task<std::optional<QString>> takePhoto(int quality) const;

private:
    engine::MediaBackendLoader* media_;
};

}  // namespace zorva
