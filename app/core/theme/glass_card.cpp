/*
 * Lays a single child out inside padding and paints the frosted panel behind it. Painting runs
 * from back to front: the blurred backdrop clipped to the rounded shape, the translucent fill,
 * then the border.
 */
#include "app/core/theme/glass_card.h"

#include "app/core/theme/effects.h"
#include "app/core/theme/theme_controller.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zorva {

GlassCard::GlassCard(QWidget* child, std::optional<QMargins> padding, QWidget* parent) : QWidget(parent), child_(child)
{
    setProperty("containsShadows", true);
    auto* layout = new QVBoxLayout(this);
    constexpr int pad = CardMetrics::kPadding;
    layout->setContentsMargins(padding.value_or(QMargins(pad, pad, pad, pad)));
    layout->setSpacing(0);
    // A null child leaves the layout empty, and child() then returns null.
    if (child)
        layout->addWidget(child);
}

void GlassCard::paintEvent(QPaintEvent* event)
{
    const auto& c = AppColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    const QPainterPath shape = roundedRectPath(box, CornerRadii::all(kRadius));

    // Only the part being painted is frosted: a card may be far taller than the window (a long
    // list laid out whole inside a scrolling page).
    const QRect area = event->rect().intersected(visibleRegion().boundingRect());
    // The image covers just this area, so it is drawn at the area's top left; a null one leaves
    // the fill and border alone.
    const QImage backdrop = area.isEmpty() ? QImage() : blurredBackdrop(this, c.glassBlur, area);
    if (!backdrop.isNull()) {
        p.save();
        p.setClipPath(shape);
        p.drawImage(QPointF(area.topLeft()), backdrop);
        p.restore();
    }
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(c.contrast, c.glassFillOpacity));
    p.drawPath(shape);
    p.setBrush(Qt::NoBrush);
    // A pen draws half its width on either side of its path, so the path moves in by half the
    // border to stay inside the widget.
    constexpr qreal half = CardMetrics::kBorderWidth / 2;
    p.setPen(QPen(withOpacity(c.contrast, c.glassBorderOpacity), CardMetrics::kBorderWidth));
    p.drawPath(roundedRectPath(box.adjusted(half, half, -half, -half), CornerRadii::all(kRadius - half)));
}

}  // namespace zorva
