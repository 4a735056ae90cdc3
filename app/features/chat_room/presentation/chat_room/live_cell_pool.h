#pragma once

#include "app/features/messenger/domain/message_conventions.h"
#include "app/features/messenger/domain/message_entity.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <set>

namespace zorva {

class ChatListView;

// Live widgets over the message list's rows whose cells other parts of the room draw (polls,
// players): one widget per such row inside the viewport, placed over the cell's content box.
// The pool is bounded by what is visible: a row that leaves the viewport gives its widget up and
// one that comes back gets a new one, so a long conversation never holds more than a screenful.
// The delegate paints no placeholder under a live widget, and a widget that changes its height
// hint resizes its cell. UI thread only; the list owns the widgets (its viewport is their parent).
class LiveCellPool : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*(const MessageEntity& message, bool isMe, QWidget* parent)>;

    explicit LiveCellPool(ChatListView& list, QObject* parent = nullptr);
    ~LiveCellPool() override;

    // Rows of `kind` get live widgets from `factory`. An `exactHeight` kind's cell takes the
    // height its widget wants, smaller too (bot answers, whose height is known at once); other
    // cells only grow, so a row keeps its place while its widget loads.
    void registerKind(conventions::BubbleKind kind, Factory factory, bool exactHeight = false);
    // Places, makes and drops widgets for the rows in view now (also run after every scroll,
    // layout and model change, coalesced).
    void sync();

    // The live widget of a message, or null when its row is not in view.
    QWidget* widgetFor(const QString& messageId) const;
    int liveCount() const { return int(live_.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleSync();
    void drop(const QString& messageId);

    ChatListView& list_;
    // The viewport the filter sits on, kept apart: the list's destructor runs first and its
    // viewport still sends events while it goes, when the list is no longer a scroll area.
    QWidget* viewport_;
    std::map<conventions::BubbleKind, Factory> factories_;
    std::set<conventions::BubbleKind> exact_;
    std::map<QString, QPointer<QWidget>> live_;
    bool syncQueued_ = false;
};

}  // namespace zorva
