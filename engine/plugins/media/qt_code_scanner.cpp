// The camera code scanner over Qt Multimedia and zxing-cpp, inside the media library.

#include "engine/plugins/media/qt_code_scanner.h"

#include "engine/plugins/media/code_scanner.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QThreadPool>
#include <QVideoFrame>
#include <QVideoSink>

// Reads QR codes from single pictures and from the live default camera. start() wires the camera
// to a video sink; each frame with a picture goes out through frameReady, and when no decode is
// running a reduced copy goes to a pool thread. The texts found come back through a queued call,
// which frees decoding_ for the next frame and emits detected. The define has to precede the ZXing
// header, because decodeQrCodes reads text() as a UTF-8 std::string.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <atomic>
#include <memory>

namespace zorva::engine {

namespace {

// Camera frames are scaled to this longer side before decoding: a code that fills a fair part of
// the viewfinder stays well readable, and a large frame does not cost a large decode.
constexpr int kDecodeSide = 960;

QStringList decodeQrCodes(const QImage& image)
{
    if (image.isNull())
        return {};
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    // The view points into grey's pixels without copying them, so grey has to live until
    // ReadBarcodes returns. The row length is passed because QImage pads rows to four bytes: a
    // picture 538 wide has 540 bytes per row.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    QStringList texts;
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid())
            continue;
        const QString text = QString::fromStdString(result.text());
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts;
}

class QtCodeScanner final : public CodeScanner {
public:
    explicit QtCodeScanner(QObject* parent) : CodeScanner(parent) {}
    ~QtCodeScanner() override { stop(); }

    QStringList decode(const QImage& image) const override { return decodeQrCodes(image); }

    bool start() override
    {
        // camera_ doubles as the running flag, and stop() clears it, so starting twice keeps the
        // first camera.
        if (camera_)
            return true;
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull())
            return false;
        camera_ = std::make_unique<QCamera>(device);
        session_ = std::make_unique<QMediaCaptureSession>();
        sink_ = std::make_unique<QVideoSink>();
        session_->setCamera(camera_.get());
        session_->setVideoSink(sink_.get());
        connect(sink_.get(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) { take(frame); });
        camera_->start();
        return true;
    }

    void stop() override
    {
        if (camera_)
            camera_->stop();
        // The session goes first, while the sink and camera it refers to still exist.
        session_.reset();
        sink_.reset();
        camera_.reset();
    }

private:
    void take(const QVideoFrame& frame)
    {
        const QImage image = frame.toImage();
        if (image.isNull())
            return;
        emit frameReady(image);
        // Frames that arrive during a decode are still shown but not searched, so decodes cannot
        // pile up behind a fast camera.
        if (decoding_)
            return;
        decoding_ = true;
        // Only larger pictures are scaled, keeping their shape: 1920 by 1080 becomes 960 by 540,
        // while 640 by 480 stays as it is.
        const QImage small = image.width() > kDecodeSide || image.height() > kDecodeSide
            ? image.scaled(kDecodeSide, kDecodeSide, Qt::KeepAspectRatio, Qt::FastTransformation)
            : image;
        QPointer<QtCodeScanner> self(this);
        QThreadPool::globalInstance()->start([self, small] {
            const QStringList texts = decodeQrCodes(small);
            if (!self)
                return;
            // Queued to the scanner's own thread, so decoding_ and camera_ are not touched from
            // the pool thread.
            QMetaObject::invokeMethod(
                self.data(),
                [self, texts] {
                    if (!self)
                        return;
                    self->decoding_ = false;
                    // The flag above is cleared even when nothing was found, or decoding would end
                    // with the first empty frame. Texts that arrive while the camera is off are
                    // dropped.
                    if (!texts.isEmpty() && self->camera_)
                        emit self->detected(texts);
                },
                Qt::QueuedConnection);
        });
    }

    std::unique_ptr<QCamera> camera_;
    std::unique_ptr<QMediaCaptureSession> session_;
    std::unique_ptr<QVideoSink> sink_;
    bool decoding_ = false;
};

}  // namespace

CodeScanner* createQtCodeScanner(QObject* parent) { return new QtCodeScanner(parent); }

}  // namespace zorva::engine
