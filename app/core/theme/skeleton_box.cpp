/*
 * Sizes a block once from its width and height, an infinite width leaving the width to the layout,
 * and paints it in the current palette's colour.
 */
#include "app/core/theme/skeleton_box.h"

#include "app/core/theme/theme_controller.h"

#include <QPainter>

#include <cmath>

namespace zorva {

SkeletonBox::SkeletonBox(qreal width, qreal height, QWidget* parent) : QWidget(parent), width_(width), height_(height)
{
    const bool fill = std::isinf(width);
    setSizePolicy(fill ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedHeight(qRound(height));
    if (!fill)
        setFixedWidth(qRound(width));
}

// Infinity has no integer to round to, so a filling block asks for 0 and relies on its expanding
// policy.
QSize SkeletonBox::sizeHint() const { return QSize(std::isinf(width_) ? 0 : qRound(width_), qRound(height_)); }

void SkeletonBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(AppColors::of(this).contrast, 0.06));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}

}  // namespace zorva
