#pragma once

#include "app/features/conversations/presentation/screens/conversations/conversation_tile_delegate.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <memory>

class QListView;
class QVariantAnimation;
class QWidget;

namespace zorva {

class Clock;
class ClockTimer;

// The pointer gestures of a conversation list: a click, a long press (or a right click), and a
// sideways drag of a conversation row that reveals its action and completes past a share of the
// row's width. The row always springs back; the action decides what the list shows next.
class ConversationSwipeController : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void(int row, const QPoint& pos)> click;
        std::function<void(int row)> longPress;
        std::function<void(int row, ConversationTileDelegate::SwipeAction action)> swiped;
    };

    ConversationSwipeController(QListView* list, ConversationTileDelegate* delegate, Clock& clock, Handlers handlers,
                                QObject* parent = nullptr);
    ~ConversationSwipeController() override;

    bool isSwiping() const { return swiping_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finishSwipe();
    void springBack(double from);
    ConversationTileDelegate::SwipeAction actionFor(int row, double dx) const;

    QListView* list_;
    // The viewport the filter sits on, kept apart: the list's destructor runs first and its
    // viewport still sends events while it goes, when the list is no longer a scroll area.
    QWidget* viewport_;
    ConversationTileDelegate* delegate_;
    Clock& clock_;
    Handlers handlers_;
    QPoint pressPos_;
    int pressRow_ = -1;
    bool pressed_ = false;
    bool swiping_ = false;
    bool longPressed_ = false;
    double dx_ = 0;
    std::unique_ptr<ClockTimer> longPress_;
    QVariantAnimation* spring_;
};

}  // namespace zorva
