#pragma once

#include <QColor>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <optional>

class QAbstractItemView;
class QPainter;
class QVariantAnimation;
class QWidget;

namespace zorva {

// Swipe-to-dismiss for the rows of a list view: a row dragged from the end side towards the start
// side (right to left in a left-to-right window) follows the pointer over a background that shows
// what the swipe does; let go past `kDismissFraction` of the row's width it slides out and
// `dismissed` names it, otherwise it springs back. A drag that starts mostly vertical is left to
// the list (scrolling, pull-to-refresh). The view's delegate draws the row shifted by
// `offsetOf(index)` and calls `paintBackground` first. UI thread only.
class SwipeToDismiss : public QObject {
    Q_OBJECT
public:
    static constexpr qreal kDismissFraction = 0.4;
    // How far the pointer moves before the gesture decides between a swipe and a scroll.
    static constexpr int kSlop = 8;

    SwipeToDismiss(QAbstractItemView* view, QObject* parent = nullptr);

    // The row's horizontal shift now, in pixels (negative towards the left).
    qreal offsetOf(const QModelIndex& index) const;
    bool isSwiping() const { return row_.isValid(); }
    // Whether `index` may be swiped; all rows when unset.
    void setCanSwipe(std::function<bool(const QModelIndex&)> canSwipe) { canSwipe_ = std::move(canSwipe); }

    // What a completed swipe does, without the gesture: the keyboard and the context menu use it.
    void dismiss(const QModelIndex& index);

    // Draws the swipe's background under a shifted row: `color` over the uncovered part with
    // `glyph` at the end side.
    static void paintBackground(QPainter& painter, const QRect& rowRect, qreal offset, char32_t glyph,
                                const QColor& color, Qt::LayoutDirection direction);

signals:
    void dismissed(const QPersistentModelIndex& index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void settle(qreal target, bool dismissAfter);
    // +1 when a swipe towards the start side moves the pointer right, else -1.
    int startwards() const;

    QAbstractItemView* view_;
    // The viewport the filter sits on, kept apart from the view: the view's destructor runs first
    // and its viewport still sends events while it goes, when the view is no longer a scroll area.
    QWidget* viewport_;
    std::function<bool(const QModelIndex&)> canSwipe_;
    std::optional<QPointF> pressAt_;
    QPersistentModelIndex pressed_;
    QPersistentModelIndex row_;
    qreal offset_ = 0;
    QPointer<QVariantAnimation> animation_;
};

}  // namespace zorva
