#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace zorva::engine {

// One photo from the default camera, for the chat's attachments and avatars. Made by
// `MediaBackend::createCameraPhoto`; the camera opens for the capture only. UI thread.
class CameraPhoto : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Takes a photo and saves it as a JPEG of `quality` (0 to 100) in `directory`, an existing
    // folder the caller keeps private (a shared one would show the photo to every user);
    // `done` gets its path once, or an empty text when there is no camera or the capture failed.
    virtual void capture(int quality, const QString& directory, std::function<void(QString path)> done) = 0;
    // Whether the machine has a camera connected now.
    virtual bool hasCamera() const = 0;
};

}  // namespace zorva::engine
