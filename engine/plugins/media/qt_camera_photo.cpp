// The camera photo of the media library, over the same Qt Multimedia camera the code scanner uses.

#include "engine/plugins/media/qt_camera_photo.h"

#include "engine/plugins/media/camera_photo.h"

#include <QCamera>
#include <QDateTime>
#include <QDir>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>

#include <memory>

namespace zorva::engine {

namespace {

// Takes one JPEG photo with the default camera and hands its path to a callback. capture() builds
// a new camera, session and capture object, starts the camera and asks for the picture once the
// capture object is ready. The picture, an error, a missing camera or the destructor all lead to
// finish(), which stops the camera and answers with the path, or with an empty string on failure.
// A stored done_ marks a capture as running.
class QtCameraPhoto final : public CameraPhoto {
public:
    explicit QtCameraPhoto(QObject* parent) : CameraPhoto(parent) {}
    ~QtCameraPhoto() override { finish({}); }

    void capture(int quality, const QString& directory, std::function<void(QString)> done) override
    {
        if (done_) {
            done({});  // one capture at a time
            return;
        }
        done_ = std::move(done);
        quality_ = quality;
        directory_ = directory;
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull()) {
            finish({});
            return;
        }
        camera_ = std::make_unique<QCamera>(device);
        session_ = std::make_unique<QMediaCaptureSession>();
        imageCapture_ = std::make_unique<QImageCapture>();
        session_->setCamera(camera_.get());
        session_->setImageCapture(imageCapture_.get());
        connect(camera_.get(), &QCamera::errorOccurred, this, [this] { finish({}); });
        connect(imageCapture_.get(), &QImageCapture::errorOccurred, this, [this] { finish({}); });
        connect(imageCapture_.get(), &QImageCapture::imageCaptured, this, [this](int, const QImage& image) {
            // Saved here rather than by the capture object: its quality is a coarse scale.
            const QString path =
                QDir(directory_)
                    .filePath(QStringLiteral("camera_%1.jpg").arg(QDateTime::currentDateTimeUtc().toMSecsSinceEpoch()));
            // The directory must already exist, as QImage::save creates none. A failed save
            // answers with an empty path, just as a null image does.
            finish(!image.isNull() && image.save(path, "JPEG", quality_) ? path : QString());
        });
        connect(imageCapture_.get(), &QImageCapture::readyForCaptureChanged, this, [this](bool ready) {
            if (ready && !asked_) {
                asked_ = true;
                imageCapture_->capture();
            }
        });
        camera_->start();
        // A capture object that is ready by now may send no further change, so waiting for the
        // signal alone could wait forever.
        if (imageCapture_->isReadyForCapture()) {
            asked_ = true;
            imageCapture_->capture();
        }
    }

    bool hasCamera() const override { return !QMediaDevices::videoInputs().isEmpty(); }

private:
    // done_ is emptied before the call, so if an error follows the picture, the second finish()
    // finds nobody to answer. The camera is stopped but not destroyed, since this may run inside
    // one of its own signals.
    void finish(const QString& path)
    {
        if (camera_)
            camera_->stop();
        if (auto done = std::exchange(done_, nullptr))
            done(path);
    }

    std::function<void(QString)> done_;
    int quality_ = 85;
    QString directory_;
    bool asked_ = false;
    std::unique_ptr<QCamera> camera_;
    std::unique_ptr<QMediaCaptureSession> session_;
    std::unique_ptr<QImageCapture> imageCapture_;
};

}  // namespace

CameraPhoto* createQtCameraPhoto(QObject* parent) { return new QtCameraPhoto(parent); }

}  // namespace zorva::engine
