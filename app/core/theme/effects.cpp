/*
 * Paints soft shadows and frosted backdrops on the CPU, with a box blur at the centre of both. A
 * shadow is a rounded path drawn into an image, blurred, cached and then copied or stretched into
 * place; a backdrop is what lies behind a widget, rendered into an image, blurred with a margin
 * and cropped. The underlay widget ties shadows to a target: an event filter on the target and its
 * wrappers leads to a sync that picks the host, geometry, stacking and visibility, and painting
 * then uses that geometry. The shadow cache and the backdrop's nesting depth are static, so they
 * are shared by all callers.
 */
#include "app/core/theme/effects.h"

#include <QCache>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zorva {

// Walks clockwise from the end of the top-left corner, joining edges with quarter arcs. Qt counts
// angles counter-clockwise from three o'clock, hence the sweeps of -90. A zero radius skips its
// arc and leaves a square corner.
QPainterPath roundedRectPath(const QRectF& r, const CornerRadii& radii)
{
    // No radius may pass half the shorter side, or neighbouring arcs would overlap: in a box of
    // 100 by 20 a radius of 16 becomes 10.
    auto clampR = [&](qreal v) { return std::clamp(v, 0.0, std::min(r.width(), r.height()) / 2); };
    const qreal tl = clampR(radii.topLeft), tr = clampR(radii.topRight);
    const qreal br = clampR(radii.bottomRight), bl = clampR(radii.bottomLeft);
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    if (tr > 0)
        path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    if (br > 0)
        path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    if (bl > 0)
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    if (tl > 0)
        path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

// Three sigmas hold practically the whole blur. The larger offset axis counts for all sides, and a
// negative spread does not reduce the result. A blur radius of 28 with spread 4 and no offset
// gives a sigma of about 16.67, so 50.0 + 4 rounds up to 54.
qreal BoxShadow::extent() const
{
    return std::ceil(3 * sigma() + std::max<qreal>(0, spread) + std::max(std::abs(offset.x()), std::abs(offset.y())));
}

namespace {

// One box-blur pass of radius r along rows (horizontal) or columns, on premultiplied ARGB.
void boxPass(QImage& img, int r, bool horizontal)
{
    if (r <= 0)
        return;
    const int w = img.width(), h = img.height();
    const int lines = horizontal ? h : w;
    const int len = horizontal ? w : h;
    const int window = 2 * r + 1;
    std::vector<quint32> buffer(len);
    // Rows may be padded, so the step from one row to the next comes from bytesPerLine and not
    // from the width.
    const int stride = int(img.bytesPerLine() / 4);
    // The non-const bits() detaches the image, so a source that shares its pixels with img is left
    // untouched.
    quint32* bits = reinterpret_cast<quint32*>(img.bits());
    for (int line = 0; line < lines; ++line) {
        quint32* start = horizontal ? bits + qsizetype(line) * stride : bits + line;
        const int step = horizontal ? 1 : stride;
        // The line is copied first because results are written over it, while the window still has
        // to subtract the old values behind the current pixel.
        for (int i = 0; i < len; ++i)
            buffer[i] = start[qsizetype(i) * step];
        int sum[4] = {0, 0, 0, 0};
        auto add = [&](quint32 px, int sign) {
            sum[0] += sign * int(px >> 24);
            sum[1] += sign * int((px >> 16) & 0xff);
            sum[2] += sign * int((px >> 8) & 0xff);
            sum[3] += sign * int(px & 0xff);
        };
        // Pixels beyond the edges count as transparent, so edges fade like a real blur.
        for (int i = 0; i <= r && i < len; ++i)
            add(buffer[i], 1);
        // At the top of the loop the sum covers i - r to i + r. With r = 2, after writing pixel 5
        // the window takes in pixel 8 and drops pixel 3, ready for pixel 6.
        for (int i = 0; i < len; ++i) {
            // The divisor stays the full window even where part of it lies beyond the line; that
            // is what makes the outside count as transparent.
            start[qsizetype(i) * step] = (quint32(sum[0] / window) << 24) | (quint32(sum[1] / window) << 16)
                | (quint32(sum[2] / window) << 8) | quint32(sum[3] / window);
            const int enter = i + r + 1;
            const int leave = i - r;
            if (enter < len)
                add(buffer[enter], 1);
            if (leave >= 0)
                add(buffer[leave], -1);
        }
    }
}

// Box radii whose three passes approximate a Gaussian of `sigma`.
std::array<int, 3> boxRadii(qreal sigma)
{
    const qreal ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int wl = int(std::floor(ideal));
    // A width must be odd to be centred on its pixel, as 2 * r + 1 is.
    if (wl % 2 == 0)
        --wl;
    const int wu = wl + 2;
    const qreal mIdeal = (12 * sigma * sigma - 3 * wl * wl - 4 * 3 * wl - 3 * 3) / (-4 * wl - 4);
    const int m = int(std::round(mIdeal));
    std::array<int, 3> radii{};
    for (int i = 0; i < 3; ++i)
        radii[i] = ((i < m ? wl : wu) - 1) / 2;
    return radii;
}

}  // namespace

QImage blurred(const QImage& source, qreal sigma)
{
    // Below half a pixel the blur would hardly show, so the source comes back as it is, in its own
    // format. This is also the path of a shadow without blur, whose sigma is 0.
    if (source.isNull() || sigma < 0.5)
        return source;
    // Reduce first when the blur is wide: the result of a wide blur has no detail to lose.
    const int factor = std::clamp(int(sigma / 3), 1, 8);
    QImage img = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QSize full = img.size();
    // A side shorter than the factor would divide to 0 and yield a null image, so it is held at
    // one pixel.
    if (factor > 1)
        img = img.scaled(std::max(1, full.width() / factor), std::max(1, full.height() / factor), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
    // A box blur in two dimensions splits into a row pass and a column pass, so three radii make
    // six passes.
    for (int r : boxRadii(sigma / factor)) {
        boxPass(img, r, true);
        boxPass(img, r, false);
    }
    if (factor > 1)
        img = img.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    img.setDevicePixelRatio(source.devicePixelRatio());
    return img;
}

// Gets the shadow's image from the cache or builds it, then draws it at the box's place. Offset
// and opacity are applied while drawing and stay out of the key; spread needs no entry of its own,
// since it is already part of the drawn size.
void paintBoxShadow(QPainter& painter, const QRectF& rect, const CornerRadii& radii, const BoxShadow& shadow)
{
    if (shadow.color.alpha() == 0 || rect.isEmpty())
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QRectF box = rect.adjusted(-shadow.spread, -shadow.spread, shadow.spread, shadow.spread);
    // The image needs this much empty room around the box, or the blur would be cut off at its
    // border.
    const qreal pad = std::ceil(3 * shadow.sigma()) + 1;
    const QSizeF full(box.width() + 2 * pad, box.height() + 2 * pad);
    // A shadow is the same all along a straight edge once the corners and the blur's reach are
    // passed: a long box (a list page tall) gets the shadow of a short one with its middle
    // stretched, instead of blurring an image as large as the box itself.
    const qreal corner = std::max({radii.topLeft, radii.topRight, radii.bottomRight, radii.bottomLeft, qreal(0)});
    // From the image's edge inward: pad to reach the box, the corner itself, then pad again until
    // the blur no longer feels the corner. With radius 12 and a blur radius of 28, pad is 51 and
    // reach 114.
    const qreal reach = std::ceil(corner + 2 * pad);
    const bool stretchX = full.width() > 2 * reach + 2;
    const bool stretchY = full.height() > 2 * reach + 2;
    // A stretched axis keeps both ends and a middle two units wide. In the example above that is
    // 230 units, for a box drawn 128 wide however long the real one is, so long boxes share one
    // cached image.
    const QSizeF drawn(stretchX ? 2 * reach + 2 : full.width(), stretchY ? 2 * reach + 2 : full.height());
    const QSizeF drawnBox(drawn.width() - 2 * pad, drawn.height() - 2 * pad);
    // The shape is blurred in the opaque colour and drawn at the colour's opacity: the blur is
    // linear, so the result is the same, and a glow whose opacity breathes reuses one image
    // instead of blurring (and caching) a new one on every frame.
    const QColor opaque = QColor::fromRgb(shadow.color.rgb());
    const QString key = QStringLiteral("%1x%2 %3 %4 %5 %6 %7 %8 %9")
                            .arg(drawnBox.width())
                            .arg(drawnBox.height())
                            .arg(radii.topLeft)
                            .arg(radii.topRight)
                            .arg(radii.bottomRight)
                            .arg(radii.bottomLeft)
                            .arg(opaque.rgba())
                            .arg(shadow.sigma())
                            .arg(dpr);
    // The cost is counted in bytes, which limits the cache to 16 MiB of pixels.
    static QCache<QString, QImage> cache(16 * 1024 * 1024);
    QImage* image = cache.object(key);
    if (!image) {
        QImage shape((drawn * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        shape.setDevicePixelRatio(dpr);
        shape.fill(Qt::transparent);
        {
            QPainter p(&shape);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(opaque);
            p.drawPath(roundedRectPath(QRectF(QPointF(pad, pad), drawnBox), radii));
        }
        image = new QImage(blurred(shape, shadow.sigma() * dpr));
        // QCache deletes an object at once if its cost exceeds the maximum, and the image is still
        // drawn below. Capping the cost keeps even an oversized image alive, at the price of
        // evicting the others.
        cache.insert(key, image, int(std::min<qsizetype>(image->sizeInBytes(), 16 * 1024 * 1024)));
    }
    const QPointF origin = box.topLeft() + shadow.offset - QPointF(pad, pad);
    const qreal opacity = painter.opacity();
    painter.setOpacity(opacity * shadow.color.alphaF());
    // Puts the caller's opacity back on both ways out of the function.
    const auto restoreOpacity = qScopeGuard([&painter, opacity] { painter.setOpacity(opacity); });
    if (!stretchX && !stretchY) {
        painter.drawImage(origin, *image);
        return;
    }
    // Slices along one axis: (target start, target length, source start, source length), logical.
    struct Slice {
        qreal at, length, from, span;
    };
    const auto slices = [reach](bool stretch, qreal fullLength, qreal drawnLength) {
        std::vector<Slice> out;
        if (!stretch) {
            out.push_back({0, fullLength, 0, drawnLength});
            return out;
        }
        out.push_back({0, reach, 0, reach});
        // The only slice whose length differs from its source: for a full length of 1102 with
        // reach 114, two units are stretched over 874, while the ends keep their scale.
        out.push_back({reach, fullLength - 2 * reach, reach, drawnLength - 2 * reach});
        out.push_back({fullLength - reach, reach, drawnLength - reach, reach});
        return out;
    };
    const QRectF pixels(0, 0, image->width(), image->height());
    for (const Slice& x : slices(stretchX, full.width(), drawn.width())) {
        for (const Slice& y : slices(stretchY, full.height(), drawn.height())) {
            const QRectF target(origin.x() + x.at, origin.y() + y.at, x.length, y.length);
            // Source rectangles count in image pixels and targets in logical units, hence dpr on
            // one side only. Rounding the image size can leave it slightly smaller than drawn *
            // dpr, so the source is clipped to the real pixels.
            const QRectF source = QRectF(x.from * dpr, y.from * dpr, x.span * dpr, y.span * dpr).intersected(pixels);
            painter.drawImage(target, *image, source);
        }
    }
}

// Rebuilds the scene behind the widget by rendering its ancestors and lower siblings into a
// transparent image. Places that nothing covers stay transparent, and a widget that is itself a
// window gets a fully transparent image.
QImage grabBackdrop(const QWidget* widget, const QRect& rect, const QWidget* leaveOut)
{
    // Rendering a sibling can run a paint that grabs its own backdrop and comes back here. Two
    // nested levels are served and the third gets a null image, which ends the recursion. Each
    // exit after the increment must therefore pass the decrement.
    static int depth = 0;
    if (!widget || rect.isEmpty() || depth >= 2)
        return {};
    ++depth;
    const qreal dpr = widget->devicePixelRatioF();
    QImage image((QSizeF(rect.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);

    // The chain from the widget up to the first ancestor that paints itself opaque (or the window).
    std::vector<const QWidget*> chain{widget};
    for (const QWidget* w = widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        chain.push_back(parent);
        if (parent->autoFillBackground() || parent->testAttribute(Qt::WA_OpaquePaintEvent))
            break;
    }
    // Paint from the top of the chain down: each ancestor alone, then its children that lie under
    // the next widget of the chain.
    for (std::size_t i = chain.size() - 1; i >= 1; --i) {
        const QWidget* ancestor = chain[i];
        const QWidget* next = chain[i - 1];
        const QPoint origin = widget->mapTo(ancestor, rect.topLeft());
        const QRect area(origin, rect.size());
        // Only the part inside the ancestor, placed where it belongs in the image.
        const QRect inAncestor = area.intersected(ancestor->rect());
        // Only the top of the chain paints a window background; below it an ancestor paints its
        // background only when it fills it itself, so it does not cover what lies under it.
        const QWidget::RenderFlags flags =
            i == chain.size() - 1 ? QWidget::RenderFlags(QWidget::DrawWindowBackground) : QWidget::RenderFlags();
        if (!inAncestor.isEmpty())
            const_cast<QWidget*>(ancestor)->render(&image, inAncestor.topLeft() - area.topLeft(), QRegion(inAncestor),
                                                   flags);
        // Qt keeps child widgets in stacking order, lowest first, so stopping at the next widget
        // of the chain leaves out that widget and what lies above it.
        for (QObject* child : ancestor->children()) {
            if (child == next)
                break;
            auto* sibling = qobject_cast<QWidget*>(child);
            if (!sibling || sibling == leaveOut || sibling->isWindow() || !sibling->isVisible())
                continue;
            // Only the underlays of this very widget are skipped; the shadows of other siblings
            // belong to the backdrop.
            if (auto* underlay = qobject_cast<ShadowUnderlay*>(sibling); underlay && underlay->target() == widget)
                continue;
            const QRect inSibling = area.translated(-sibling->pos()).intersected(sibling->rect());
            if (inSibling.isEmpty())
                continue;
            const QPoint to = sibling->mapTo(ancestor, inSibling.topLeft()) - area.topLeft();
            sibling->render(&image, to, QRegion(inSibling), QWidget::DrawChildren);
        }
    }
    --depth;
    return image;
}

// Grabs more than it returns: for a part of 200 by 50 and sigma 10, reach is 30, so 260 by 110 is
// grabbed and blurred, and the middle 200 by 50 is cut out.
QImage blurredBackdrop(const QWidget* widget, qreal sigma, const QRect& area, const QWidget* leaveOut)
{
    if (!widget)
        return {};
    // A null area means the whole widget, while an area that lies entirely outside it ends in a
    // null image.
    const QRect part = area.isNull() ? widget->rect() : area.intersected(widget->rect());
    if (part.isEmpty())
        return {};
    const int reach = int(std::ceil(3 * sigma));
    const QImage wide = grabBackdrop(widget, part.adjusted(-reach, -reach, reach, reach), leaveOut);
    if (wide.isNull())
        return {};
    const qreal dpr = wide.devicePixelRatio();
    const QImage frosted = blurred(wide, sigma * dpr);
    // copy() works in device pixels, so both the margin and the size are scaled by the pixel
    // ratio.
    QImage inner = frosted.copy(QRect((QPointF(reach, reach) * dpr).toPoint(), (QSizeF(part.size()) * dpr).toSize()));
    inner.setDevicePixelRatio(dpr);
    return inner;
}

// Starts without a parent; sync() finds the host and moves the widget there. The target is held by
// a QPointer, which turns null when the target is destroyed, so the other methods test it first.
ShadowUnderlay::ShadowUnderlay(QWidget* target) : QWidget(nullptr), target_(target)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    sync();
}

void ShadowUnderlay::setShadows(std::vector<BoxShadow> shadows, const CornerRadii& radii, const QRectF& shape)
{
    shadows_ = std::move(shadows);
    radii_ = radii;
    shape_ = shape;
    int margin = 0;
    // The widest shadow decides the margin, plus two units to spare: an extent of 54 gives 56.
    for (const auto& s : shadows_)
        margin = std::max(margin, int(s.extent()) + 2);
    margin_ = margin;
    // The picture's key knows only the geometry, so a change of shadows or radii has to drop the
    // picture by hand. The sync that follows is needed because the margin affects both the host
    // and the geometry.
    picture_.clear();
    sync();
    update();
}

void ShadowUnderlay::setOutsideOnly(bool outsideOnly)
{
    outsideOnly_ = outsideOnly;
    picture_.clear();
    update();
}

void ShadowUnderlay::setKeptAsPicture(bool kept)
{
    kept_ = kept;
    picture_.clear();
    update();
}

QWidget* ShadowUnderlay::anchor() const
{
    // The widget among the host's children that holds the target. The shadow climbs through thin
    // wrappers and through ancestors too small to hold it, but never out of a scrolled viewport,
    // an opaque ancestor or the window.
    if (!target_)
        return nullptr;
    const QRectF shape = shape_.isEmpty() ? QRectF(target_->rect()) : shape_;
    // The room the shadow needs, in target coordinates; each ancestor is tested after shifting it
    // into that ancestor's own.
    const QRect need = shape.toAlignedRect().adjusted(-margin_, -margin_, margin_, margin_);
    QWidget* a = target_;
    for (QWidget* p = a->parentWidget(); p; p = a->parentWidget()) {
        // The wrapper property wins over the other two tests: a wrapper is climbed through even if
        // it is large enough or marked as containing shadows. It does not lift the limits checked
        // last.
        const bool wrapper = p->property("passesShadowsThrough").toBool();
        if (p->property("containsShadows").toBool() && !wrapper)
            break;  // a clipping panel: shadows inside it stay inside
        const bool tooSmall = !p->rect().contains(need.translated(target_->mapTo(p, QPoint(0, 0))));
        if (!wrapper && !tooSmall)
            break;
        if (!p->parentWidget() || p->isWindow() || p->autoFillBackground()
            || p->objectName() == QLatin1String("qt_scrollarea_viewport"))
            break;
        // p can be left behind, so the shadow will live in p's parent or higher.
        a = p;
    }
    return a;
}

QWidget* ShadowUnderlay::host() const
{
    QWidget* a = anchor();
    return a ? a->parentWidget() : nullptr;
}

// Filters the events of the widgets from the target up to the anchor, since a move or hide of any
// of them shifts or hides the shadow. Comparing the old and new chains leaves filters in place on
// widgets that stay and removes them from those that dropped out, as after a reparent.
void ShadowUnderlay::watchChain()
{
    std::vector<QPointer<QWidget>> chain;
    for (QWidget* w = target_; w; w = w->parentWidget()) {
        chain.emplace_back(w);
        if (w == anchor())
            break;
    }
    for (auto& w : watched_)
        if (w && std::find(chain.begin(), chain.end(), w) == chain.end())
            w->removeEventFilter(this);
    for (auto& w : chain)
        if (std::find(watched_.begin(), watched_.end(), w) == watched_.end())
            w->installEventFilter(this);
    watched_ = std::move(chain);
}

// Only listens: the event goes on to the watched widget, because the base class does not consume
// it.
bool ShadowUnderlay::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
    case QEvent::ZOrderChange: sync(); break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

// Brings parent, geometry, stacking and visibility in line with the target. The order matters:
// geometry is relative to the host, and stackUnder() needs both widgets to share a parent, so
// reparenting comes first. Visibility comes last because setParent() hides a widget.
void ShadowUnderlay::sync()
{
    if (!target_)
        return;
    watchChain();
    QWidget* h = host();
    if (!h) {
        hide();
        return;
    }
    if (parentWidget() != h)
        setParent(h);
    const QRectF shape = shape_.isEmpty() ? QRectF(target_->rect()) : shape_;
    const QPoint origin = target_->mapTo(h, QPoint(0, 0));
    // For a target at (20, 30) in the host and a margin of 56, the underlay starts at (-36, -26).
    setGeometry(shape.translated(origin).toAlignedRect().adjusted(-margin_, -margin_, margin_, margin_));
    if (QWidget* a = anchor(); a && a != this)
        stackUnder(a);
    bool shown = !shadows_.empty();
    // A wrapper hidden between target and host takes the target off the screen without marking it
    // hidden itself, so each step up to the host is asked.
    for (QWidget* w = target_; w && w != h; w = w->parentWidget())
        shown = shown && !w->isHidden();
    setVisible(shown);
}

void ShadowUnderlay::paintEvent(QPaintEvent*)
{
    if (!target_ || !parentWidget())
        return;
    const QRectF shape = shape_.isEmpty() ? QRectF(target_->rect()) : shape_;
    // The shape in the underlay's own coordinates. In the example of sync(), 20 - (-36) and 30 -
    // (-26) put it at (56, 56), which leaves the margin free around it.
    const QRectF box = shape.translated(target_->mapTo(parentWidget(), QPoint(0, 0)) - pos());
    const auto paintShadows = [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        if (outsideOnly_) {
            QPainterPath outside;
            outside.addRect(QRectF(rect()));
            // Clips to the widget minus the rounded shape, so the part of each shadow under the
            // target is not drawn.
            p.setClipPath(outside.subtracted(roundedRectPath(box, radii_)));
        }
        for (const auto& s : shadows_)
            paintBoxShadow(p, box, radii_, s);
    };
    QPainter p(this);
    if (!kept_) {
        paintShadows(p);
        return;
    }
    const QString key = QStringLiteral("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height());
    picture_.paint(p, size(), key, paintShadows);
}

// Draws into an image kept at device resolution and copies that image as long as nothing relevant
// has changed. What draw depends on beyond size and pixel ratio must be in the key, or the owner
// must call clear().
void KeptPicture::paint(QPainter& painter, const QSize& size, const QString& key,
                        const std::function<void(QPainter&)>& draw)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (QSizeF(size) * dpr).toSize();
    if (pixels.isEmpty())
        return;
    // After clear() the image has size 0 by 0, which cannot equal pixels here since empty sizes
    // have already returned, so the picture is painted again even under the same key.
    if (image_.size() != pixels || image_.devicePixelRatio() != dpr || key_ != key) {
        image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image_.setDevicePixelRatio(dpr);
        image_.fill(Qt::transparent);
        QPainter into(&image_);
        draw(into);
        key_ = key;
        ++painted_;
    }
    painter.drawImage(QPointF(0, 0), image_);
}

}  // namespace zorva
