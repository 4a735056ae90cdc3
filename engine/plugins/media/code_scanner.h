#pragma once

#include <QImage>
#include <QObject>
#include <QStringList>

namespace zorva::engine {

// The camera code scanner of the media library: the default camera's frames, and the QR codes
// found in them. Frames are decoded off the UI thread, one at a time (frames that arrive while
// one is being decoded are only shown), so a slow machine scans less often but never falls
// behind. Signals arrive on the UI thread. Made by `MediaBackend::createCodeScanner`.
class CodeScanner : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The texts of the QR codes in `image`, in the decoder's reading order; codes that carry no
    // text are left out. Safe on any thread.
    virtual QStringList decode(const QImage& image) const = 0;
    // Opens the default camera; false when there is none (then nothing follows).
    virtual bool start() = 0;
    virtual void stop() = 0;

signals:
    void frameReady(const QImage& frame);
    // The codes of one frame; only frames with at least one code are reported.
    void detected(const QStringList& texts);
};

}  // namespace zorva::engine
