#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QSize>
#include <QString>

#include "app/core/platform/camera_capture.h"

#include <optional>

namespace zorva::engine {
class FileDialogsPlugin;
}

namespace zorva {

// Where a picked picture comes from.
enum class ImageSource { Camera, Gallery };

struct PickImageOptions {
    QSize maxSize{512, 512};
    int quality = 80;  // JPEG quality, 0..100
    QString dialogTitle;
    // The name of the file dialog's filter, in the reader's language ("Images").
    QString filterLabel;
};

// A picture the user picked, shrunk to fit the asked size and stored as JPEG.
struct PickedImage {
    QByteArray jpeg;
    QSize size;
};

// The image-picking facility: a picture from the gallery (the system file dialog, image files
// only) or the camera (a photo of `CameraCapture`), shrunk to at most the asked size and
// compressed. Without a camera, or with no capture given, the camera source ends with no picture,
// as a cancelled pick does. A file that is no picture, or one whose decoding would need more memory
// than `kAllocationLimitMb`, also gives none (logged). Decoding runs off the UI thread.
class ImagePicker {
public:
    static constexpr int kAllocationLimitMb = 256;

    explicit ImagePicker(engine::FileDialogsPlugin* dialogs, std::optional<CameraCapture> camera = std::nullopt)
        : dialogs_(dialogs), camera_(camera)
    {
    }

    // Whether the camera source can give a picture here.
    bool hasCamera() const { return camera_ && camera_->hasCamera(); }

    QCoro::Task<std::optional<PickedImage>> pickImage(ImageSource source, PickImageOptions options = {});
    // Only the choice: the path of the file the user picked or the photo taken (a file of the app's
    // private temporary folder, the caller's to delete), or none (cancelled, no camera). For a
    // caller that tells an unreadable file (shrinkToJpeg gives none) apart from no choice.
    QCoro::Task<std::optional<QString>> pickImagePath(ImageSource source, QString dialogTitle = {},
                                                      QString filterLabel = {});

    // Reads the picture at `path`, scaled down to fit `maxSize` (never up), as JPEG of `quality`.
    // None when it cannot be read within the allocation limit. Safe on any thread.
    static std::optional<PickedImage> shrinkToJpeg(const QString& path, QSize maxSize, int quality);

private:
    engine::FileDialogsPlugin* dialogs_;
    std::optional<CameraCapture> camera_;
};

}  // namespace zorva
