#include "app/core/platform/image_picker.h"

#include "app/core/files/incoming_files.h"
#include "app/core/utils/async.h"
#include "app/core/utils/regular_file.h"
#include "engine/plugins/file_dialogs/file_dialogs_plugin.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QPainter>

namespace zorva {

namespace {

Q_LOGGING_CATEGORY(lcImagePicker, "zorva.image_picker")

// The photo is only a step before the shrunken JPEG: kept close to what the camera saw.
constexpr int kCameraPhotoQuality = 95;

// The file dialog's filter: the formats this build can read that people keep photos in.
engine::FileTypeFilter imageFilter(const QString& label)
{
    QStringList extensions;
    for (const char* ext : {"jpg", "jpeg", "png", "webp", "heic", "heif", "gif", "bmp"})
        if (QImageReader::supportedImageFormats().contains(ext))
            extensions.append(QString::fromLatin1(ext));
    return {label, extensions};
}

}  // namespace

std::optional<PickedImage> ImagePicker::shrinkToJpeg(const QString& path, QSize maxSize, int quality)
{
    // Only a regular file of a picture's size: a FIFO or a device picked in the dialog would hold
    // the worker for ever, and /dev/zero would never end.
    RegularFileOptions options;
    options.maxBytes = incoming_files::kPictureBytesLimit;
    const OpenedRegularFile opened = openRegularFile(path, options);
    if (!opened.file) {
        qCWarning(lcImagePicker).noquote() << "[ImagePicker] not a picture file of a picture's size";
        return std::nullopt;
    }
    QImageReader reader(opened.file.get());
    reader.setAutoTransform(true);
    // A crafted file may claim a huge size; the limit stops the decoder before it allocates.
    QImageReader::setAllocationLimit(kAllocationLimitMb);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > maxSize.width() || size.height() > maxSize.height()))
        reader.setScaledSize(size.scaled(maxSize, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) {
        qCWarning(lcImagePicker).noquote() << "[ImagePicker] picture not read:" << reader.errorString();
        return std::nullopt;
    }
    // Orientation may have swapped the sides after the scaled read; a reader that ignores the
    // scaled size leaves the picture at full size.
    if (image.width() > maxSize.width() || image.height() > maxSize.height())
        image = image.scaled(maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.hasAlphaChannel()) {
        // JPEG has no transparency: what was see-through shows white, as on a light page.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, image);
        image = flat;
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image)) {
        qCWarning(lcImagePicker).noquote() << "[ImagePicker] picture not encoded:" << writer.errorString();
        return std::nullopt;
    }
    return PickedImage{jpeg, image.size()};
}

QCoro::Task<std::optional<QString>> ImagePicker::pickImagePath(ImageSource source, QString dialogTitle,
                                                               QString filterLabel)
{
    if (source == ImageSource::Camera) {
        if (!camera_) {
            qCDebug(lcImagePicker).noquote() << "[ImagePicker] no camera capture on this machine";
            co_return std::nullopt;
        }
        std::optional<QString> photo = co_await camera_->takePhoto(kCameraPhotoQuality);
        co_return photo;
    }
    if (!dialogs_)
        co_return std::nullopt;
    Completer<QStringList> chosen;
    engine::FileDialogOptions dialog;
    dialog.title = dialogTitle;
    dialog.filters = {imageFilter(filterLabel)};
    dialogs_->openFiles(dialog, [chosen](QStringList paths) mutable { chosen.complete(std::move(paths)); });
    const QStringList paths = co_await chosen.wait();
    if (paths.isEmpty())
        co_return std::nullopt;
    co_return paths.first();
}

QCoro::Task<std::optional<PickedImage>> ImagePicker::pickImage(ImageSource source, PickImageOptions options)
{
    const std::optional<QString> path = co_await pickImagePath(source, options.dialogTitle, options.filterLabel);
    if (!path)
        co_return std::nullopt;
    auto shrink = [path = *path, options] { return shrinkToJpeg(path, options.maxSize, options.quality); };
    std::optional<PickedImage> picked = co_await runOffUiThread(shrink);
    if (source == ImageSource::Camera)
        QFile::remove(*path);
    co_return picked;
}

}  // namespace zorva
