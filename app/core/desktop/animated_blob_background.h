#pragma once

#include "app/core/theme/theme_controller.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QWidget>

class QPainter;

#include <optional>

namespace zorva {

class KeptLayer;
class ShownAnimation;

// Three soft colour blobs (blue, purple, cyan) drifting behind the signed-out screens. One 14 s
// cycle, then the motion starts over from the beginning. The clock runs only while the background
// is shown; it ignores the mouse.
//
// The blobs are made once per step of the clock (two and a half a second) as one picture of a
// quarter of the widget's size, which every paint of that step spreads over the widget, each of its
// pixels a square of four: a step costs one pass over the window's pixels, and a repaint between
// steps (a caret, a hover) no more than that pass over what it repaints.
class AnimatedBlobBackground : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCycleMs = 14000;

    struct Blob {
        QPointF center;
        qreal radius;
        QColor color;
    };

    explicit AnimatedBlobBackground(QWidget* parent = nullptr);

    // Blob `i` (0..2) on a canvas of `size` at phase `a` (0..2 pi).
    static Blob blob(int i, const QSizeF& size, qreal phase);
    // Paints all of `picture` (32 bits a pixel, premultiplied) with the blobs at `phase` over
    // `base` (transparent when none), as the background shows them. For gradients this wide it
    // differs from drawing each pixel exactly by at most a colour level.
    static void paintBlobs(QImage& picture, qreal phase, const std::optional<QColor>& base);

    // The colour under the blobs, painted by the background itself: the background is then
    // opaque, and nothing below it needs painting again as the blobs move.
    void setBase(const ThemedColor& color);
    // The widgets standing over the blobs, kept as one picture: a step copies it over the blobs
    // instead of painting those widgets again.
    void setLayerAbove(KeptLayer* layer);

    qreal phase() const;
    bool isAnimating() const;
    // How many pictures of the blobs were made so far.
    int picturesMade() const { return picturesMade_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The pictures a step is worked out in, kept from step to step: made anew five times a second,
    // their memory would be handed over and cleared by the system each time.
    struct Pictures {
        QImage exact;    // every 8 pixels
        QImage doubled;  // every 4 pixels: what is shown
        QImage wide;     // half way from the one to the other
    };
    // Works out the blobs at `phase` over `base` for a canvas of `pixels` into `pictures.doubled`,
    // one pixel for each square of four.
    static void makeBlobs(Pictures& pictures, const QSize& pixels, qreal phase, const std::optional<QColor>& base,
                          QImage::Format format);
    // Spreads `small` over `target` of `painter`, each of its pixels a square of four.
    static void spread(QPainter& painter, const QRectF& target, const QImage& small, qreal dpr);

    ShownAnimation* clock_;
    QPointer<KeptLayer> layerAbove_;
    std::optional<ThemedColor> base_;
    Pictures pictures_;
    QSize picturePixels_;
    qreal picturePhase_ = -1;  // the phase the picture shows
    QColor pictureBase_;
    int picturesMade_ = 0;
};

}  // namespace zorva
