/*
 * Turns the mouse events of a list's viewport into clicks, long presses and row swipes. A left
 * press records the row and starts a timer; the moves either stay a press or become a swipe, and
 * the release picks the outcome. Nothing is painted here: the drag offset goes to the delegate
 * through setSwipe, and a viewport update makes the delegate draw it. After a swipe the spring
 * runs that same offset back to zero and then clears the row.
 */
#include "app/features/conversations/presentation/screens/conversations/conversation_swipe_controller.h"

#include "app/core/utils/clock.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_list_model.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_metrics.h"

#include <QListView>
#include <QMouseEvent>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace zorva {

namespace m = conversations_metrics;

// The list needs its model before this runs: the reset connection below is made once, to the model
// set at that moment.
ConversationSwipeController::ConversationSwipeController(QListView* list, ConversationTileDelegate* delegate,
                                                         Clock& clock, Handlers handlers, QObject* parent)
    : QObject(parent), list_(list), viewport_(list->viewport()), delegate_(delegate), clock_(clock),
      handlers_(std::move(handlers)), spring_(new QVariantAnimation(this))
{
    viewport_->installEventFilter(this);
    spring_->setDuration(m::kSwipeSpringMs);
    // OutBack overshoots its end value, so the offset briefly passes zero to the other side before
    // it settles.
    spring_->setEasingCurve(QEasingCurve::OutBack);
    connect(spring_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        delegate_->setSwipe(delegate_->swipeRow(), v.toDouble());
        list_->viewport()->update();
    });
    // Stopping the spring midway does not emit finished, so code that cuts it short has to clear
    // the swiped row or restart the spring itself.
    connect(spring_, &QVariantAnimation::finished, this, [this] {
        delegate_->setSwipe(-1, 0);
        list_->viewport()->update();
    });
    // Rows move when the list is rebuilt: a row springing back would land on another one.
    connect(list_->model(), &QAbstractItemModel::modelReset, this, [this] {
        spring_->stop();
        // Forgetting the press makes the coming release and a pending long press do nothing, as
        // pressRow_ may now name another conversation.
        swiping_ = false;
        pressed_ = false;
        delegate_->setSwipe(-1, 0);
    });
}

ConversationSwipeController::~ConversationSwipeController() = default;

ConversationTileDelegate::SwipeAction ConversationSwipeController::actionFor(int row, double dx) const
{
    const auto* model = qobject_cast<const ConversationListModel*>(list_->model());
    if (!model || row < 0 || row >= model->rowCount()
        || model->kind(row) != ConversationListModel::RowKind::Conversation)
        return ConversationTileDelegate::SwipeAction::None;
    // Only the directions with an action move at all.
    return ConversationTileDelegate::swipeActionFor(dx, list_->layoutDirection() == Qt::RightToLeft,
                                                    model->isPinned(row), model->isArchived(row),
                                                    delegate_->pinSwipeAllowed());
}

bool ConversationSwipeController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != viewport_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint pos = e->position().toPoint();
        const int row = list_->indexAt(pos).row();
        if (e->button() == Qt::RightButton) {
            if (row >= 0 && handlers_.longPress)
                handlers_.longPress(row);
            return true;
        }
        if (e->button() != Qt::LeftButton)
            return false;
        spring_->stop();
        delegate_->setSwipe(-1, 0);
        pressed_ = true;
        swiping_ = false;
        longPressed_ = false;
        dx_ = 0;
        pressPos_ = pos;
        pressRow_ = row;
        // Only a press still held and not yet a swipe counts as long; longPressed_ then keeps the
        // release from also reporting a click.
        longPress_ = clock_.startTimer(std::chrono::milliseconds(m::kLongPressMs), false, [this] {
            if (!pressed_ || swiping_ || pressRow_ < 0)
                return;
            longPressed_ = true;
            if (handlers_.longPress)
                handlers_.longPress(pressRow_);
        });
        return true;
    }
    case QEvent::MouseMove: {
        if (!pressed_)
            return false;
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint delta = e->position().toPoint() - pressPos_;
        if (!swiping_) {
            // The distance counts from the press, so a slow drag adds up, and it must be at least
            // as wide as it is high: a delta of (30, 40) never starts a swipe.
            if (std::abs(delta.x()) < m::kSwipeStartDistance || std::abs(delta.x()) < std::abs(delta.y()))
                return true;
            if (actionFor(pressRow_, delta.x()) == ConversationTileDelegate::SwipeAction::None)
                return true;
            swiping_ = true;
            if (longPress_)
                longPress_->stop();
        }
        // Past the threshold the row follows with resistance; it never leaves the list.
        const double width = list_->viewport()->width();
        double dx = delta.x();
        // A swipe pulled back to a side without an action rests at zero: with pinning not allowed
        // in a left-to-right list, 40 becomes 0 while -40 is kept.
        if (actionFor(pressRow_, dx) == ConversationTileDelegate::SwipeAction::None)
            dx = 0;
        const double limit = width * 0.6;
        dx = std::clamp(dx, -limit, limit);
        dx_ = dx;
        delegate_->setSwipe(pressRow_, dx_);
        list_->viewport()->update(list_->visualRect(list_->model()->index(pressRow_, 0)));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton || !pressed_)
            return e->button() == Qt::RightButton;
        pressed_ = false;
        if (longPress_)
            longPress_->stop();
        if (swiping_) {
            finishSwipe();
            return true;
        }
        if (!longPressed_ && pressRow_ >= 0 && list_->indexAt(e->position().toPoint()).row() == pressRow_
            && handlers_.click)
            handlers_.click(pressRow_, e->position().toPoint());
        return true;
    }
    // A quick second press arrives as a double click and leaves pressed_ false, so two fast clicks
    // report one click.
    case QEvent::MouseButtonDblClick: return true;
    default: return false;
    }
}

void ConversationSwipeController::finishSwipe()
{
    swiping_ = false;
    const double width = list_->viewport()->width();
    const int row = pressRow_;
    const double dx = dx_;
    const auto action = actionFor(row, dx);
    // The spring starts before the handler runs, so a model reset made by the handler finds it
    // running and stops it.
    springBack(dx);
    if (std::abs(dx) >= width * m::kSwipeThreshold && action != ConversationTileDelegate::SwipeAction::None
        && handlers_.swiped)
        handlers_.swiped(row, action);
}

void ConversationSwipeController::springBack(double from)
{
    spring_->stop();
    spring_->setStartValue(from);
    spring_->setEndValue(0.0);
    spring_->start();
}

}  // namespace zorva
