#pragma once

#include <QGraphicsEffect>
#include <QImage>
#include <QPointer>
#include <QRegion>

namespace zorva {

// Keeps what a widget and its children paint as one see-through picture, for a widget standing over
// an opaque backdrop that moves on its own: a step of the backdrop copies the picture over it
// instead of painting every widget above the backdrop again. Whatever the widgets change themselves
// (typing, a caret, a hover, a focus ring, a language, a theme, a size) they paint as usual, and
// that part of the picture is made again at the next step once they rest.
//
// The picture is worked out from the widgets painted over the backdrop as it is then, so it shows
// them as painting them there would, text included (text is blended along a gamma curve over an
// opaque backdrop, not over nothing); for a backdrop as slow and soft as the signed-out blobs, what
// the picture shows over a later backdrop stays within three colour levels of painting the widgets
// there. The widgets in the layer must show what lies behind them only by blending over it (no
// widget that reads or blurs its backdrop).
class KeptLayer : public QGraphicsEffect {
    Q_OBJECT
public:
    // How many steps a part of the widgets must rest before the picture of it is worked out.
    static constexpr int kRestSteps = 2;

    // Installs itself as `target`'s graphics effect; `target` owns it.
    explicit KeptLayer(QWidget* target);

    // Repaints `backdrop`, an opaque widget lying under the target, at once, with the target's part
    // of the window copied from the picture. What the target's widgets asked to repaint before is
    // painted first, as they paint it.
    void repaintBackdrop(QWidget* backdrop);

    // How many pixels of the picture were worked out so far (device pixels).
    qint64 pixelsPainted() const { return pixelsPainted_; }

protected:
    void draw(QPainter* painter) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The part of the target that `painter` paints now, in the target's coordinates.
    QRegion paintedRegion(QPainter* painter) const;
    // Works out `region` of the picture (target coordinates) from the widgets painted over the
    // backdrop as it is now and over nothing.
    void remake(const QRegion& region);
    // Renders `region` of the target and its children into `image`, the region's top left at its
    // top left.
    void renderTarget(QImage& image, const QRegion& region);

    QPointer<QWidget> target_;
    QPointer<QWidget> backdrop_;
    QImage picture_;
    // Where the picture no longer shows what the widgets would paint.
    QRegion stale_;
    // Where the picture is not transparent, in squares: all that a step copies.
    QRegion shown_;
    // Where a part is worked out: the backdrop with the widgets over it, the backdrop, the widgets
    // over nothing. Kept for small parts: made anew for each, their memory would be handed over
    // and cleared by the system each time.
    QImage scratch_[3];
    bool backdropOnly_ = false;
    // What the widgets painted of their own accord since each of the last steps, latest first.
    QRegion recent_[kRestSteps];
    qint64 pixelsPainted_ = 0;
};

}  // namespace zorva
