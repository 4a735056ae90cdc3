#pragma once

#include "app/features/chat_room/presentation/chat_room/message_bubble_delegate.h"

#include <QEasingCurve>
#include <QElapsedTimer>
#include <QListView>
#include <QPointer>

class QVariantAnimation;
class QAbstractButton;
class QTimer;

namespace zorva {

class ChatMessagesModel;

// The message list: the newest message at the bottom, positions measured from the newest end
// (offset 0 is the bottom), and that offset kept when rows come or go, so an older page arriving
// at the top leaves the view where the user was and a view resting at the newest message stays
// there. It reports which incoming bubbles are seen (more than 60 % visible), turns clicks into
// hits of the delegate, right clicks and long presses into action requests, and rightward
// horizontal drags into swipe-to-reply. A round button takes the user back to the newest message.
class ChatListView : public QListView {
    Q_OBJECT
public:
    static constexpr double kSeenFraction = 0.6;
    static constexpr int kLongPressMs = 500;

    ChatListView(ChatMessagesModel& model, MessageBubbleDelegate& delegate, QWidget* parent = nullptr);

    ChatMessagesModel& chatModel() const { return model_; }
    MessageBubbleDelegate& bubbleDelegate() const { return delegate_; }

    // Distance of the view from the newest end, in pixels.
    int offsetFromNewest() const;
    int maxExtent() const;
    // Jumps (durationMs 0) or animates to an offset from the newest end.
    void scrollToOffsetFromNewest(int offset, int durationMs = 0, QEasingCurve curve = QEasingCurve::OutCubic);
    // Brings a row into view (centred where possible), animated.
    void scrollToRow(int row, int durationMs = 300);
    void setScrollDownVisible(bool visible);
    bool isScrollDownVisible() const;

    // The fraction of a row's bubble inside the viewport.
    double visibleFraction(int row) const;
    // A row's bubble in viewport coordinates (empty for rows without one).
    QRect bubbleRect(int row) const;
    QStyleOptionViewItem optionForRow(int row) const;
    // Runs the visibility check now (normally after every scroll and layout).
    void checkVisibility();
    // The current swipe of a message (for tests and painting).
    qreal swipeOffset() const { return swipe_; }

    // Lays the rows out from their cached or estimated heights, then lays out exactly the rows in
    // and near the viewport before anything paints; the others are measured in small idle steps.
    void doItemsLayout() override;
    // Measures the rows in and around the viewport now (after every layout and scroll).
    void settleVisibleRows();

signals:
    void offsetChanged(int offsetFromNewest, int maxExtent);
    void rowSeen(int row);
    void hitActivated(int row, MessageBubbleDelegate::Hit hit, const QString& value);
    void actionsRequested(int row, const QPoint& globalPos);
    void replySwiped(int row);
    // A wheel turn up, Home or Page Up while the view rests at the oldest end: nothing moves, but
    // the user asks for what lies above.
    void topPushed();

protected:
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Whether the first paint has been told on the paint log (see viewportEvent).
    bool firstPaintTold_ = false;
    // Tells on the paint log the longest the UI thread was held in the two seconds from now.
    void tellLongestBlock();
    void onRangeChanged(int min, int max);
    void scheduleVisibilityCheck();
    void placeScrollDown();
    void endSwipe(bool apply);
    void updateStreamingBlink();
    // Measures rows first..last; answers whether a height the view used was wrong and adds how
    // much the rows at or below the viewport's top grew to `growthBelowTop`.
    bool measureRows(int first, int last, int* growthBelowTop);
    void relayoutKeepingView(int growthBelowTop);
    // The first and last row meeting the viewport band top..bottom (first > last when none).
    std::pair<int, int> rowsBetween(int top, int bottom) const;
    void measureIdleStep();

    ChatMessagesModel& model_;
    MessageBubbleDelegate& delegate_;
    int offsetFromNewest_ = 0;
    bool restoring_ = false;
    QVariantAnimation* scrollAnimation_;
    QAbstractButton* scrollDown_;
    QTimer* visibilityTimer_;
    QTimer* longPress_;
    QTimer* blinkTimer_;
    QTimer* measureTimer_;
    bool settling_ = false;
    int idleCursor_ = -1;  // the next row the idle steps look at, going up
    QElapsedTimer blinkClock_;

    // Press and drag bookkeeping.
    QPoint pressPos_;
    int pressRow_ = -1;
    bool dragging_ = false;
    bool longPressed_ = false;
    qreal swipe_ = 0;
    bool replyTriggered_ = false;
};

}  // namespace zorva
