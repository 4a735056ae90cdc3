#include "app/features/chat_room/presentation/chat_room/chat_list_view.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/chat_room/presentation/chat_room/chat_messages_model.h"
#include "app/features/chat_room/presentation/chat_room/chat_room_metrics.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace zorva {

namespace {

// Off unless asked for (QT_LOGGING_RULES="zorva.chatroom.paint.debug=true"): the benchmark that
// opens a chat in the running program times the opening from its click to this line.
Q_LOGGING_CATEGORY(lcChatListPaint, "zorva.chatroom.paint", QtWarningMsg)

using M = ChatRoomMetrics;

// The round "to the newest message" button: card colour, a soft shadow, an arrow in the primary colour.
class ScrollDownButton : public QAbstractButton {
public:
    explicit ScrollDownButton(QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("scrollDownButton"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(M::kScrollDownSize + 8, M::kScrollDownSize + 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = AppColors::of(this);
        const QRectF circle(4, 3, M::kScrollDownSize, M::kScrollDownSize);
        for (int i = 3; i >= 1; --i) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 14));
            p.drawEllipse(circle.adjusted(-i + 0.5, -i + 1.5, i - 0.5, i + 0.5));
        }
        p.setBrush(underMouse() ? c.card.lighter(104) : c.card);
        p.drawEllipse(circle);
        paintIcon(p, circle, 0xE5DB /* arrow_downward */, 22, c.primary);
    }
};

}  // namespace

ChatListView::ChatListView(ChatMessagesModel& model, MessageBubbleDelegate& delegate, QWidget* parent)
    : QListView(parent), model_(model), delegate_(delegate), scrollAnimation_(new QVariantAnimation(this)),
      scrollDown_(new ScrollDownButton(this)), visibilityTimer_(new QTimer(this)), longPress_(new QTimer(this)),
      blinkTimer_(new QTimer(this)), measureTimer_(new QTimer(this))
{
    setObjectName(QStringLiteral("chatListView"));
    setModel(&model_);
    setItemDelegate(&delegate_);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(28);

    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &ChatListView::onRangeChanged);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int) {
        if (!restoring_) {
            // The bar's current value: a pending layout may have run (and moved it) between the
            // change and this signal.
            offsetFromNewest_ = verticalScrollBar()->maximum() - verticalScrollBar()->value();
            settleVisibleRows();
        }
        emit offsetChanged(offsetFromNewest(), maxExtent());
        scheduleVisibilityCheck();
    });

    measureTimer_->setSingleShot(true);
    measureTimer_->setInterval(0);
    connect(measureTimer_, &QTimer::timeout, this, &ChatListView::measureIdleStep);

    scrollAnimation_->setDuration(200);
    connect(scrollAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { verticalScrollBar()->setValue(verticalScrollBar()->maximum() - v.toInt()); });

    scrollDown_->hide();
    connect(scrollDown_, &QAbstractButton::clicked, this,
            [this] { scrollToOffsetFromNewest(0, 300, QEasingCurve::OutCubic); });

    visibilityTimer_->setSingleShot(true);
    visibilityTimer_->setInterval(0);
    connect(visibilityTimer_, &QTimer::timeout, this, &ChatListView::checkVisibility);

    longPress_->setSingleShot(true);
    longPress_->setInterval(kLongPressMs);
    connect(longPress_, &QTimer::timeout, this, [this] {
        if (pressRow_ < 0 || dragging_)
            return;
        longPressed_ = true;
        emit actionsRequested(pressRow_, viewport()->mapToGlobal(pressPos_));
    });

    // The streaming answer's cursor blinks (600 ms each way) while its row exists and the view shows.
    blinkTimer_->setInterval(33);
    connect(blinkTimer_, &QTimer::timeout, this, [this] {
        const qreal phase = std::fmod(blinkClock_.elapsed() / 600.0, 2.0);
        delegate_.setStreamingBlink(phase < 1 ? 1 - phase : phase - 1);
        const int row = model_.rowCount() - 1;
        if (row >= 0 && model_.isStreamingRow(row))
            viewport()->update(visualRect(model_.index(row)));
    });
    connect(&model_, &QAbstractItemModel::rowsInserted, this, [this] { updateStreamingBlink(); });
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, [this] { updateStreamingBlink(); });
    blinkClock_.start();
}

int ChatListView::offsetFromNewest() const
{
    return std::max(0, verticalScrollBar()->maximum() - verticalScrollBar()->value());
}

int ChatListView::maxExtent() const { return verticalScrollBar()->maximum(); }

void ChatListView::onRangeChanged(int, int max)
{
    // Keep the distance from the newest end: rows above (an older page) or a new width do not move
    // what the user is looking at.
    if (scrollAnimation_->state() == QAbstractAnimation::Running)
        return;
    restoring_ = true;
    verticalScrollBar()->setValue(max - std::min(offsetFromNewest_, max));
    restoring_ = false;
    emit offsetChanged(offsetFromNewest(), maxExtent());
    scheduleVisibilityCheck();
}

void ChatListView::scrollToOffsetFromNewest(int offset, int durationMs, QEasingCurve curve)
{
    scrollAnimation_->stop();
    // A list not shown yet has no width of its own: laying its rows out now would measure them at a
    // width they never show at, and again once shown. The newest end needs no layout to be found:
    // the layout that comes with the first show keeps offset 0 where it is.
    if (offset <= 0 && durationMs <= 0 && !isVisible()) {
        offsetFromNewest_ = 0;
        restoring_ = true;
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        restoring_ = false;
        return;
    }
    // Rows that arrived since the last layout count towards the extent.
    executeDelayedItemsLayout();
    offset = std::clamp(offset, 0, maxExtent());
    if (durationMs <= 0) {
        offsetFromNewest_ = offset;
        verticalScrollBar()->setValue(maxExtent() - offset);
        return;
    }
    scrollAnimation_->setDuration(durationMs);
    scrollAnimation_->setEasingCurve(curve);
    scrollAnimation_->setStartValue(offsetFromNewest());
    scrollAnimation_->setEndValue(offset);
    scrollAnimation_->start();
}

void ChatListView::scrollToRow(int row, int durationMs)
{
    if (row < 0 || row >= model_.rowCount())
        return;
    // The rows between the target and the viewport may still be estimates: lay out the target's
    // neighbourhood exactly so the animation ends where the row really is.
    int growth = 0;
    const int reach = std::max(8, viewport()->height() / 40);
    if (measureRows(std::max(0, row - reach), std::min(model_.rowCount() - 1, row + reach), &growth))
        relayoutKeepingView(growth);
    const QRect rect = visualRect(model_.index(row));
    if (!rect.isValid())
        return;
    // Content position of the row's centre, then the offset from the newest end that centres it.
    const int contentY = rect.center().y() + verticalScrollBar()->value();
    const int targetValue = std::clamp(contentY - viewport()->height() / 2, 0, maxExtent());
    scrollToOffsetFromNewest(maxExtent() - targetValue, durationMs, QEasingCurve::InOutCubic);
}

void ChatListView::setScrollDownVisible(bool visible)
{
    scrollDown_->setVisible(visible);
    if (visible) {
        placeScrollDown();
        scrollDown_->raise();
    }
}

bool ChatListView::isScrollDownVisible() const { return scrollDown_->isVisible(); }

void ChatListView::placeScrollDown()
{
    scrollDown_->move(width() - scrollDown_->width() - M::kScrollDownMargin + 4,
                      height() - scrollDown_->height() - M::kScrollDownMargin + 4);
}

bool ChatListView::viewportEvent(QEvent* event)
{
    const bool handled = QListView::viewportEvent(event);
    // The moment the first paint is done, on the monotonic clock, which another process reads alike;
    // the window is flushed right after.
    if (event->type() == QEvent::Paint && !firstPaintTold_ && lcChatListPaint().isDebugEnabled()) {
        firstPaintTold_ = true;
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        qCDebug(lcChatListPaint).noquote()
            << "[paint] chat list first painted at"
            << std::chrono::duration_cast<std::chrono::microseconds>(now).count() << "us";
        tellLongestBlock();
    }
    return handled;
}

void ChatListView::tellLongestBlock()
{
    // A timer due every millisecond fires late by as long as the UI thread was held: the longest
    // wait between two of its turns in the two seconds after the first paint is the longest time a
    // press or a paint would have waited then.
    using Clock = std::chrono::steady_clock;
    auto* probe = new QTimer(this);
    probe->setTimerType(Qt::PreciseTimer);
    probe->setInterval(1);
    const Clock::time_point start = Clock::now();
    auto last = std::make_shared<Clock::time_point>(start);
    auto longest = std::make_shared<Clock::duration>(Clock::duration::zero());
    connect(probe, &QTimer::timeout, this, [probe, start, last, longest] {
        const Clock::time_point now = Clock::now();
        *longest = std::max(*longest, now - *last);
        *last = now;
        if (now - start < std::chrono::seconds(2))
            return;
        probe->stop();
        probe->deleteLater();
        qCDebug(lcChatListPaint).noquote()
            << "[paint] longest UI block in the 2 s after the first paint:"
            << std::chrono::duration_cast<std::chrono::microseconds>(*longest).count() << "us";
    });
    probe->start();
}

void ChatListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    placeScrollDown();
    // Heights depend on the width.
    scheduleDelayedItemsLayout();
}

void ChatListView::updateGeometries()
{
    QListView::updateGeometries();
    // A short history rests just above the composer: the height the rows leave free goes above
    // them. It depends on the rows alone, so the viewport it shrinks never asks for it again.
    const int free = std::max(0, height() - 2 * frameWidth() - contentsSize().height());
    if (viewportMargins().top() != free)
        setViewportMargins(0, free, 0, 0);
}

void ChatListView::doItemsLayout()
{
    // At the newest end the rows that will show are known before any layout: measure them first,
    // so one layout pass is exact where the user looks.
    if (!settling_ && offsetFromNewest_ == 0 && model_.rowCount() > 0) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const int reach = viewport()->height() * 2;
        int covered = 0;
        for (int row = model_.rowCount() - 1; row >= 0 && covered < reach; --row)
            covered += delegate_.measure(option, row);
    }
    QListView::doItemsLayout();
    if (settling_)
        return;
    settleVisibleRows();
    idleCursor_ = model_.rowCount() - 1;
    if (isVisible())
        measureTimer_->start();
}

bool ChatListView::measureRows(int first, int last, int* growthBelowTop)
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    bool wrong = false;
    for (int row = first; row <= last; ++row) {
        if (delegate_.isMeasured(option, row))
            continue;
        const QRect used = visualRect(model_.index(row));
        const int exact = delegate_.measure(option, row);
        if (used.height() == exact)
            continue;
        wrong = true;
        if (used.top() >= 0)
            *growthBelowTop += exact - used.height();
    }
    return wrong;
}

void ChatListView::relayoutKeepingView(int growthBelowTop)
{
    // Rows above the viewport change the distance to the newest end and the view keeps that
    // distance, so what it shows stays; rows below the viewport's top would push it, unless the
    // view rests at the newest message, where it stays.
    if (offsetFromNewest_ > 0 && scrollAnimation_->state() != QAbstractAnimation::Running)
        offsetFromNewest_ = std::max(0, offsetFromNewest_ + growthBelowTop);
    const bool wasSettling = settling_;
    settling_ = true;
    QListView::doItemsLayout();
    if (scrollAnimation_->state() != QAbstractAnimation::Running) {
        restoring_ = true;
        verticalScrollBar()->setValue(maxExtent() - std::min(offsetFromNewest_, maxExtent()));
        restoring_ = false;
    }
    settling_ = wasSettling;
}

std::pair<int, int> ChatListView::rowsBetween(int top, int bottom) const
{
    // Rows stack in order, so the first and last row meeting the band are found by bisection;
    // a point lookup can miss where the band starts or ends outside every row.
    const int rows = model_.rowCount();
    auto rectOf = [this](int row) { return visualRect(model_.index(row)); };
    int lo = 0, hi = rows;  // the first row whose bottom reaches the band
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (rectOf(mid).bottom() < top)
            lo = mid + 1;
        else
            hi = mid;
    }
    const int first = lo;
    hi = rows;  // one past the last row whose top is inside the band
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (rectOf(mid).top() <= bottom)
            lo = mid + 1;
        else
            hi = mid;
    }
    return {first, lo - 1};
}

void ChatListView::settleVisibleRows()
{
    const int rows = model_.rowCount();
    if (rows == 0 || settling_)
        return;
    settling_ = true;
    // A few passes: a corrected height moves the rows, and other rows may come into view.
    for (int pass = 0; pass < 4; ++pass) {
        const int margin = viewport()->height();
        const auto [first, last] = rowsBetween(-margin, viewport()->height() + margin);
        if (first > last)
            break;
        int growth = 0;
        if (!measureRows(first, last, &growth))
            break;
        relayoutKeepingView(growth);
    }
    settling_ = false;
}

void ChatListView::measureIdleStep()
{
    if (!isVisible() || idleCursor_ < 0)
        return;
    QElapsedTimer budget;
    budget.start();
    int growth = 0;
    bool wrong = false;
    idleCursor_ = std::min(idleCursor_, model_.rowCount() - 1);
    while (idleCursor_ >= 0 && budget.elapsed() < 6) {
        const int from = std::max(0, idleCursor_ - 15);
        wrong |= measureRows(from, idleCursor_, &growth);
        idleCursor_ = from - 1;
    }
    const int cursor = idleCursor_;
    if (wrong) {
        relayoutKeepingView(growth);
        settleVisibleRows();
    }
    idleCursor_ = cursor;
    if (idleCursor_ >= 0)
        measureTimer_->start();
}

QStyleOptionViewItem ChatListView::optionForRow(int row) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(model_.index(row));
    return option;
}

QRect ChatListView::bubbleRect(int row) const
{
    const QStyleOptionViewItem option = optionForRow(row);
    return option.rect.isValid() ? delegate_.bubbleRect(option, row) : QRect();
}

double ChatListView::visibleFraction(int row) const
{
    const QRect bubble = bubbleRect(row);
    if (bubble.isEmpty())
        return 0;
    const QRect seen = bubble.intersected(viewport()->rect());
    return seen.isEmpty() ? 0 : double(seen.height()) / bubble.height();
}

void ChatListView::scheduleVisibilityCheck()
{
    if (isVisible())
        visibilityTimer_->start();
}

void ChatListView::checkVisibility()
{
    if (!isVisible() || model_.messageCount() == 0)
        return;
    // A pending layout runs first: run inside a lookup it would move the rows under it.
    executeDelayedItemsLayout();
    const auto [first, last] = rowsBetween(0, viewport()->height() - 1);
    for (int row = first; row <= last && row < model_.messageCount(); ++row)
        if (visibleFraction(row) > kSeenFraction)
            emit rowSeen(row);
}

void ChatListView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    scheduleVisibilityCheck();
}

void ChatListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    // A changed row may change height (an edit, a reaction): lay out again.
    scheduleDelayedItemsLayout();
    scheduleVisibilityCheck();
}

void ChatListView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::StyleChange) {
        delegate_.invalidate();
        scheduleDelayedItemsLayout();
    } else if (event->type() == QEvent::PaletteChange) {
        // A theme switch changes colours on every frame of its animation, never a size.
        delegate_.invalidateColors();
        viewport()->update();
    }
    QListView::changeEvent(event);
}

void ChatListView::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    if (idleCursor_ >= 0)
        measureTimer_->start();
    updateStreamingBlink();
    scheduleVisibilityCheck();
}

void ChatListView::hideEvent(QHideEvent* event)
{
    blinkTimer_->stop();
    QListView::hideEvent(event);
}

void ChatListView::updateStreamingBlink()
{
    const int row = model_.rowCount() - 1;
    const bool streaming = row >= 0 && model_.isStreamingRow(row);
    if (streaming && isVisible())
        blinkTimer_->start();
    else
        blinkTimer_->stop();
}

// ---- mouse ----------------------------------------------------------------------------------

void ChatListView::mousePressEvent(QMouseEvent* event)
{
    pressPos_ = event->position().toPoint();
    const QModelIndex index = indexAt(pressPos_);
    pressRow_ = index.isValid() && index.row() < model_.messageCount() ? index.row() : -1;
    dragging_ = false;
    longPressed_ = false;
    swipe_ = 0;
    replyTriggered_ = false;
    if (event->button() == Qt::LeftButton && pressRow_ >= 0)
        longPress_->start();
    event->accept();
}

void ChatListView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || pressRow_ < 0) {
        QListView::mouseMoveEvent(event);
        return;
    }
    const QPoint delta = event->position().toPoint() - pressPos_;
    if (!dragging_ && (std::abs(delta.x()) > 6 || std::abs(delta.y()) > 6)) {
        longPress_->stop();
        // Only a mostly horizontal drag swipes; vertical ones belong to scrolling.
        dragging_ = std::abs(delta.x()) > std::abs(delta.y());
        if (!dragging_)
            pressRow_ = -1;
    }
    if (!dragging_)
        return;
    const MessageEntity& m = model_.messageAt(pressRow_);
    const ChatItem item = model_.itemAt(pressRow_);
    if (!item.canReply || item.kind == conventions::BubbleKind::VideoNote
        || item.kind == conventions::BubbleKind::SystemLine)
        return;
    // Only rightward movement counts; the offset stays within 0..72.
    const qreal next = std::clamp<qreal>(delta.x(), 0, M::kSwipeMax);
    if (next <= 0 && swipe_ <= 0)
        return;
    swipe_ = next;
    if (swipe_ >= M::kSwipeTrigger)
        replyTriggered_ = true;
    delegate_.setSwipe(m.id, swipe_);
    viewport()->update(visualRect(model_.index(pressRow_)));
}

void ChatListView::endSwipe(bool apply)
{
    if (pressRow_ >= 0 && pressRow_ < model_.messageCount()) {
        delegate_.setSwipe(model_.messageAt(pressRow_).id, 0);
        viewport()->update(visualRect(model_.index(pressRow_)));
        if (apply && replyTriggered_)
            emit replySwiped(pressRow_);
    }
    swipe_ = 0;
    replyTriggered_ = false;
}

void ChatListView::mouseReleaseEvent(QMouseEvent* event)
{
    longPress_->stop();
    if (dragging_) {
        endSwipe(true);
    } else if (!longPressed_ && pressRow_ >= 0 && event->button() == Qt::LeftButton) {
        const auto hit = delegate_.hitTest(optionForRow(pressRow_), pressRow_, event->position().toPoint());
        if (hit.hit != MessageBubbleDelegate::Hit::None && hit.hit != MessageBubbleDelegate::Hit::Bubble)
            emit hitActivated(pressRow_, hit.hit, hit.value);
    }
    pressRow_ = -1;
    dragging_ = false;
    event->accept();
}

void ChatListView::wheelEvent(QWheelEvent* event)
{
    const bool atTop = verticalScrollBar()->value() <= verticalScrollBar()->minimum();
    QListView::wheelEvent(event);
    const QPoint turn = event->pixelDelta().isNull() ? event->angleDelta() : event->pixelDelta();
    if (atTop && turn.y() > 0)
        emit topPushed();
}

void ChatListView::keyPressEvent(QKeyEvent* event)
{
    // The list moves by pages and to its ends; it has no current row to walk.
    QScrollBar* bar = verticalScrollBar();
    const bool atTop = bar->value() <= bar->minimum();
    switch (event->key()) {
    case Qt::Key_Home: scrollToOffsetFromNewest(maxExtent()); break;
    case Qt::Key_End: scrollToOffsetFromNewest(0); break;
    case Qt::Key_PageUp: bar->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case Qt::Key_PageDown: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    default: QListView::keyPressEvent(event); return;
    }
    event->accept();
    if (atTop && (event->key() == Qt::Key_Home || event->key() == Qt::Key_PageUp))
        emit topPushed();
}

void ChatListView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid() || index.row() >= model_.messageCount())
        return;
    const int row = index.row();
    const ChatItem item = model_.itemAt(row);
    // System lines have no actions sheet.
    if (item.kind == conventions::BubbleKind::SystemLine)
        return;
    const auto hit = delegate_.hitTest(optionForRow(row), row, event->pos());
    if (hit.hit == MessageBubbleDelegate::Hit::None)
        return;
    emit actionsRequested(row, event->globalPos());
    event->accept();
}

}  // namespace zorva
