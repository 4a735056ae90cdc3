/*
 * Lets a row of an item view be dragged towards the reading start and reports it as dismissed when
 * it was dragged far enough. Mouse events on the viewport pass through eventFilter: a press picks
 * a candidate, a move past the slop turns it into the swiped row, and the release hands over to
 * settle, which animates the row away or back. row_ and offset_ hold the swipe through both
 * phases, and offsetOf gives the offset out for painting.
 */
#include "app/core/theme/swipe_to_dismiss.h"

#include "app/core/theme/app_fonts.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace zorva {

SwipeToDismiss::SwipeToDismiss(QAbstractItemView* view, QObject* parent)
    : QObject(parent ? parent : view), view_(view), viewport_(view->viewport())
{
    viewport_->installEventFilter(this);
}

// The sign of a swipe: -1 when rows leave to the left, 1 when they leave to the right.
int SwipeToDismiss::startwards() const { return view_->layoutDirection() == Qt::RightToLeft ? 1 : -1; }

qreal SwipeToDismiss::offsetOf(const QModelIndex& index) const
{
    // Rows are matched by number and not by column, so the cells of a swiped row all get the same
    // offset.
    return row_.isValid() && index.isValid() && index.row() == row_.row() ? offset_ : 0.0;
}

void SwipeToDismiss::dismiss(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const QPersistentModelIndex target(index);
    // The swipe state is cleared before the signal, so a slot that asks for offsetOf gets 0.
    if (row_ == target) {
        row_ = QPersistentModelIndex();
        offset_ = 0;
    }
    emit dismissed(target);
}

bool SwipeToDismiss::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != viewport_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // row_ stays set until settling ends, so a press during the animation starts no second
        // swipe.
        if (mouse->button() != Qt::LeftButton || row_.isValid())
            break;
        const QModelIndex index = view_->indexAt(mouse->position().toPoint());
        if (index.isValid() && (!canSwipe_ || canSwipe_(index))) {
            pressAt_ = mouse->position();
            pressed_ = index;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!pressAt_ || !(mouse->buttons() & Qt::LeftButton))
            break;
        const QPointF delta = mouse->position() - *pressAt_;
        if (!row_.isValid()) {
            // Below the slop on both axes the gesture is still undecided, and the view goes on
            // receiving the moves.
            if (std::abs(delta.x()) < kSlop && std::abs(delta.y()) < kSlop)
                break;
            // Mostly vertical, or towards the end side: not a swipe.
            if (std::abs(delta.y()) >= std::abs(delta.x()) || delta.x() * startwards() <= 0) {
                // Forgetting the press gives up the gesture until the next one, so a scroll that
                // later turns sideways does not become a swipe.
                pressAt_.reset();
                break;
            }
            row_ = pressed_;
        }
        // Only towards the start side; back past the rest position it stops at zero.
        offset_ = startwards() < 0 ? std::min<qreal>(0, delta.x()) : std::max<qreal>(0, delta.x());
        view_->viewport()->update();
        // Once a row is swiped its moves are kept from the view, which would otherwise act on the
        // same drag.
        return true;
    }
    case QEvent::MouseButtonRelease: {
        pressAt_.reset();
        if (!row_.isValid())
            break;
        const qreal width = view_->viewport()->width();
        const bool farEnough = std::abs(offset_) >= width * kDismissFraction;
        // In a left-to-right viewport 400 wide, a dismissed row runs on to -400 and one let go too
        // early returns to 0.
        settle(farEnough ? startwards() * width : 0.0, farEnough);
        return true;
    }
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void SwipeToDismiss::settle(qreal target, bool dismissAfter)
{
    if (animation_)
        animation_->stop();
    auto* animation = new QVariantAnimation(this);
    animation_ = animation;
    animation->setDuration(180);
    animation->setStartValue(offset_);
    animation->setEndValue(target);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        offset_ = value.toReal();
        view_->viewport()->update();
    });
    connect(animation, &QVariantAnimation::finished, this, [this, dismissAfter] {
        // The row is taken out and the offset reset before the signal, leaving the state ready for
        // the next swipe. The index is checked again because the model may have removed the row
        // during the animation.
        const QPersistentModelIndex row = std::exchange(row_, QPersistentModelIndex());
        offset_ = 0;
        view_->viewport()->update();
        if (dismissAfter && row.isValid())
            emit dismissed(row);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void SwipeToDismiss::paintBackground(QPainter& painter, const QRect& rowRect, qreal offset, char32_t glyph,
                                     const QColor& color, Qt::LayoutDirection direction)
{
    if (offset == 0)
        return;
    painter.save();
    // Rounded up so that a partly uncovered pixel is painted too. QRect::right() is the last pixel
    // inside, hence the + 1 below: with right 399 and offset -30.4, the band is 31 wide and covers
    // 369 to 399.
    const int uncovered = int(std::ceil(std::abs(offset)));
    const bool rtl = direction == Qt::RightToLeft;
    const QRect band = rtl ? QRect(rowRect.left(), rowRect.top(), uncovered, rowRect.height())
                           : QRect(rowRect.right() - uncovered + 1, rowRect.top(), uncovered, rowRect.height());
    painter.fillRect(band, color);
    constexpr int kIcon = 24;
    constexpr int kInset = 20;
    const QRect icon = rtl ? QRect(rowRect.left() + kInset, rowRect.center().y() - kIcon / 2, kIcon, kIcon)
                           : QRect(rowRect.right() - kInset - kIcon, rowRect.center().y() - kIcon / 2, kIcon, kIcon);
    // The icon's place is fixed in the row and the clip reveals it as the band grows; at 20 pixels
    // or less none of it shows.
    painter.setClipRect(band);
    painter.setFont(AppFonts::icons(kIcon));
    painter.setPen(Qt::white);
    painter.drawText(icon, Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
    painter.restore();
}

}  // namespace zorva
