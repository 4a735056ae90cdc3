#include "app/core/theme/glass_card.h"

#include "app/core/theme/effects.h"
#include "app/core/theme/theme_controller.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zorva {

GlassCard::GlassCard(QWidget* child, std::optional<QMargins> padding, QWidget* parent) : QWidget(parent), child_(child)
{
    setProperty("containsShadows", true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding.value_or(QMargins(16, 16, 16, 16)));
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
}

void GlassCard::paintEvent(QPaintEvent*)
{
    const auto& c = AppColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    const QPainterPath shape = roundedRectPath(box, CornerRadii::all(kRadius));

    const QImage backdrop = blurredBackdrop(this, c.glassBlur);
    if (!backdrop.isNull()) {
        p.save();
        p.setClipPath(shape);
        p.drawImage(QPointF(0, 0), backdrop);
        p.restore();
    }
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(c.contrast, c.glassFillOpacity));
    p.drawPath(shape);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withOpacity(c.contrast, c.glassBorderOpacity), 1));
    p.drawPath(roundedRectPath(box.adjusted(0.5, 0.5, -0.5, -0.5), CornerRadii::all(kRadius - 0.5)));
}

}  // namespace zorva
