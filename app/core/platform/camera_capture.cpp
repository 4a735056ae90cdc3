/*
 * Makes a new camera object for each question or photo, so nothing stays open between calls. A
 * null loader, backend or camera object ends as no camera or no photo.
 */
#include "app/core/platform/camera_capture.h"

#include "app/core/utils/async.h"
#include "app/core/utils/private_temp_files.h"
#include "engine/plugins/media/camera_photo.h"
#include "engine/plugins/media/media_backend.h"

#include <memory>

namespace zorva {

bool CameraCapture::hasCamera() const
{
    engine::MediaBackend* media = media_ ? media_->backend() : nullptr;
    std::unique_ptr<engine::CameraPhoto> camera(media ? media->createCameraPhoto(nullptr) : nullptr);
    return camera && camera->hasCamera();
}

QCoro::Task<std::optional<QString>> CameraCapture::takePhoto(int quality) const
{
    engine::MediaBackend* media = media_ ? media_->backend() : nullptr;
    std::unique_ptr<engine::CameraPhoto> camera(media ? media->createCameraPhoto(nullptr) : nullptr);
    if (!camera)
        co_return std::nullopt;
    const PrivateTempFiles temp;
    if (!temp.ensureDirectory())
        co_return std::nullopt;
    Completer<QString> taken;
    // The callback holds its own copy of the completer, while the camera object lives in the
    // coroutine's frame and so outlasts the wait below.
    camera->capture(quality, temp.root(), [taken](QString path) mutable { taken.complete(path); });
    const QString path = co_await taken.wait();
    if (path.isEmpty())
        co_return std::nullopt;
    co_return path;
}

}  // namespace zorva
