#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace zorva::engine {
class CodeScanner;
}

namespace zorva {

class HoverIconButton;

// The full page that scans another user's QR code: the camera's picture filling a black page, a
// square viewfinder and a hint. Detections are checked in order (acceptScannedCodes) until one is
// accepted; `accepted` then comes once with that user's profile location and the camera stops.
// Without a scanner (no camera, or no media library) the page stays black with its frame and hint
// until the user goes back. `back` asks the owner to close the page.
class ProfileScannerPage : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `scanner`, which may be null.
    explicit ProfileScannerPage(engine::CodeScanner* scanner, QWidget* parent = nullptr);
    ~ProfileScannerPage() override;

    bool hasCamera() const { return cameraOn_; }
    // One camera frame's detections (what the scanner reports; tests call it directly).
    void onDetected(const QStringList& texts);

signals:
    void accepted(const QString& location);
    void back();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void retranslate();

    engine::CodeScanner* scanner_;
    QImage frame_;
    bool cameraOn_ = false;
    bool done_ = false;
    HoverIconButton* backButton_;
    QLabel* title_;
    QLabel* hint_;
};

}  // namespace zorva
