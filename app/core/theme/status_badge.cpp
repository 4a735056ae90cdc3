/*
 * Draws a label in a rounded pill whose text, fill and border all derive from one colour, resolved
 * at each paint. Measuring and painting share badgeFont, so a change of font reaches both.
 */
#include "app/core/theme/status_badge.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"

#include <QFontMetricsF>
#include <QPainter>

namespace zorva {

namespace {
constexpr qreal kPadX = 10, kPadY = 4, kRadius = 20;
QFont badgeFont() { return AppFonts::inter(12, 600); }
}  // namespace

StatusBadge::StatusBadge(const QString& label, const ThemedColor& color, QWidget* parent)
    : QWidget(parent), label_(label), color_(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusBadge::setLabel(const QString& label)
{
    label_ = label;
    updateGeometry();
    update();
}

void StatusBadge::setColor(const ThemedColor& color)
{
    color_ = color;
    update();
}

QSize StatusBadge::sizeHint() const
{
    const QFontMetricsF fm(badgeFont());
    // toSize rounds to the nearest integer, so a width of 60.4 becomes 60; the extra unit makes up
    // for what rounding takes off.
    return QSizeF(fm.horizontalAdvance(label_) + 2 * kPadX, fm.height() + 2 * kPadY).toSize() + QSize(1, 0);
}

void StatusBadge::paintEvent(QPaintEvent*)
{
    const QColor color = color_.resolve(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1-unit line is centred on its path, so an inset of half a unit keeps the border inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = std::min(kRadius, box.height() / 2);
    p.setBrush(withOpacity(color, 0.12));
    p.setPen(QPen(withOpacity(color, 0.3), 1));
    p.drawRoundedRect(box, r, r);
    p.setFont(badgeFont());
    p.setPen(color);
    p.drawText(rect(), Qt::AlignCenter, label_);
}

}  // namespace zorva
