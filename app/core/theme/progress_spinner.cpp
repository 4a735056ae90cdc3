/*
 * Holds the arc drawing that other widgets can call with their own clock, and a widget that drives
 * it with a clock of its own. Each clock tick asks for an update, and painting turns the clock's
 * value into an arc.
 */
#include "app/core/theme/progress_spinner.h"

#include "app/core/theme/shown_animation.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace zorva {

void paintSpinnerArc(QPainter& painter, const QRectF& ring, qreal v, const QColor& color, qreal strokeWidth)
{
    // The cosine gives 20 degrees at v = 0, 145 at 0.25, 270 at 0.5 and 20 again at 1, so cycles
    // join without a jump.
    const qreal sweep = 20 + 250 * (0.5 - 0.5 * std::cos(2 * M_PI * v));
    // Two full turns per cycle, which also end where they began. Negative angles run clockwise in
    // Qt.
    const qreal start = -360 * v * 2 - sweep / 2;
    painter.setPen(QPen(color, strokeWidth, Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    // drawArc() counts in sixteenths of a degree: at v = 0.25 the start of -252.5 becomes -4040.
    painter.drawArc(ring, int(start * 16), int(-sweep * 16));
}

ProgressSpinner::ProgressSpinner(int diameter, QWidget* parent)
    : QWidget(parent), diameter_(diameter), turn_(new ShownAnimation(this, kCycleMs, false))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(turn_, &ShownAnimation::valueChanged, this, [this] { update(); });
    turn_->setWanted(true);
}

void ProgressSpinner::setColor(const ThemedColor& color)
{
    color_ = color;
    update();
}

bool ProgressSpinner::isSpinning() const { return turn_->isRunning(); }

void ProgressSpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A tenth of the diameter but at least 2: a diameter of 32 gives 3.2, one of 15 gives 2.
    const qreal stroke = std::max(2.0, diameter_ / 10.0);
    const QRectF box((width() - diameter_) / 2.0, (height() - diameter_) / 2.0, diameter_, diameter_);
    // A still spinner (offscreen, or before the first frame) shows a short arc, never nothing.
    const qreal v = turn_->isRunning() ? turn_->value() : 0.3;
    paintSpinnerArc(p, box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), v, color_.resolve(this), stroke);
}

}  // namespace zorva
