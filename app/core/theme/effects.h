#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <vector>

class QPainter;

namespace zorva {

// Corner radii of a rounded rectangle, clockwise from the top-left corner.
struct CornerRadii {
    qreal topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
    static CornerRadii all(qreal r) { return {r, r, r, r}; }
    bool operator==(const CornerRadii&) const = default;
};

QPainterPath roundedRectPath(const QRectF& rect, const CornerRadii& radii);

// A soft shadow cast by a rounded box: colour, offset, blur radius (the blur's sigma is
// 0.57735 * radius + 0.5) and spread (the shadow's box grows by it on every side).
struct BoxShadow {
    QColor color;
    QPointF offset;
    qreal blurRadius = 0;
    qreal spread = 0;
    bool operator==(const BoxShadow&) const = default;

    qreal sigma() const { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0; }
    // How far the shadow reaches beyond its box on each side, offset included.
    qreal extent() const;
};

// Blurs `image` (premultiplied ARGB) with a Gaussian of `sigma` pixels, approximated by three box
// passes; large sigmas work on a reduced copy, which looks the same for soft content.
QImage blurred(const QImage& image, qreal sigma);

// Paints `shadow` for the box `rect` with `radii`. Shadow images are cached by shape and colour.
void paintBoxShadow(QPainter& painter, const QRectF& rect, const CornerRadii& radii, const BoxShadow& shadow);

// What is painted behind `widget` within `rect` (widget coordinates): its ancestors and the
// siblings below it, without the widget itself. Used by frosted panels to blur their backdrop.
// The widget's own shadow underlays are left out: a shadow lies under the panel, not in what the
// panel frosts. Returns a null image when called too deep (a frosted panel inside a backdrop being
// rendered). A sibling `leaveOut` is left out as well.
QImage grabBackdrop(const QWidget* widget, const QRect& rect, const QWidget* leaveOut = nullptr);

// The backdrop of `area` of the widget (its whole rect when null), blurred with `sigma` (logical
// pixels); the image is the size of that area. What lies around it is blurred in too, so the frost
// stays as dense at the edges as in the middle instead of fading out. Null when there is no
// backdrop to grab (see grabBackdrop).
QImage blurredBackdrop(const QWidget* widget, qreal sigma, const QRect& area = {}, const QWidget* leaveOut = nullptr);

// Paints the shadows of a widget outside its own bounds: a transparent widget stacked right under
// the target, following its geometry and visibility, and ignoring the mouse. It lives in the
// target's parent, or further up when that parent is a thin wrapper that sets the dynamic property
// "passesShadowsThrough" (so a wrapper hugging the target does not clip the shadow), or when the
// parent is too small to hold the shadow; it stops at a panel that sets "containsShadows" (a
// clipping card), a scrolled viewport, an opaque widget or the window. The owner of the target
// deletes it.
// A painting kept as a picture and copied at each paint while its key stays the same: for
// something costly to draw (blurred shadows, text as outlines, gradients) lying over a backdrop
// that moves on its own and so repaints it often.
class KeptPicture {
public:
    // Copies to the painter's origin the picture of `size` (logical pixels), painted again by
    // `draw` only when `key`, the size or the device's pixel ratio changed.
    void paint(QPainter& painter, const QSize& size, const QString& key, const std::function<void(QPainter&)>& draw);
    void clear() { image_ = {}; }
    // How many times the picture was painted so far.
    int painted() const { return painted_; }

private:
    QImage image_;
    QString key_;
    int painted_ = 0;
};

class ShadowUnderlay : public QWidget {
    Q_OBJECT
public:
    explicit ShadowUnderlay(QWidget* target);

    // The shadows, cast by `shape` (target coordinates; the target's rect when empty).
    void setShadows(std::vector<BoxShadow> shadows, const CornerRadii& radii, const QRectF& shape = {});
    // Paints the shadows only around the shape, never under it: for a see-through target whose
    // shadow must not darken what shows through it.
    void setOutsideOnly(bool outsideOnly);
    // Keeps the painted shadows as one picture, painted again only when they, the shape or the
    // size change: for a shadow over a backdrop that moves on its own and so repaints it often.
    void setKeptAsPicture(bool kept);

    const QWidget* target() const { return target_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();
    void watchChain();
    QWidget* host() const;
    QWidget* anchor() const;
    QPointer<QWidget> target_;
    std::vector<QPointer<QWidget>> watched_;
    std::vector<BoxShadow> shadows_;
    CornerRadii radii_;
    QRectF shape_;
    int margin_ = 0;
    bool outsideOnly_ = false;
    bool kept_ = false;
    KeptPicture picture_;
};

}  // namespace zorva
