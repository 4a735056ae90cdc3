/*
 * Keeps real widgets lying over the visible message rows whose bubble kind has a registered
 * factory. Model changes, resizes and new size hints queue one shared pass, while a scroll runs it
 * at once. The pass walks down from the top of the viewport, makes or reuses a widget per message
 * id, passes wanted heights to the delegate, and drops widgets whose rows it did not meet. The
 * delegate's covered mark is set when a widget is made and cleared when it is dropped.
 */
#include "app/features/chat_room/presentation/chat_room/live_cell_pool.h"

#include "app/features/chat_room/presentation/chat_room/chat_list_view.h"
#include "app/features/chat_room/presentation/chat_room/chat_messages_model.h"
#include "app/features/chat_room/presentation/chat_room/message_bubble_delegate.h"

#include <QEvent>
#include <QScrollBar>
#include <QTimer>

#include <set>

namespace zorva {

// The list needs its model before this runs: the signals are bound once, to the model it has now.
LiveCellPool::LiveCellPool(ChatListView& list, QObject* parent)
    : QObject(parent), list_(list), viewport_(list.viewport())
{
    QAbstractItemModel* model = list_.model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &LiveCellPool::scheduleSync);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &LiveCellPool::scheduleSync);
    connect(model, &QAbstractItemModel::rowsMoved, this, &LiveCellPool::scheduleSync);
    connect(model, &QAbstractItemModel::modelReset, this, &LiveCellPool::scheduleSync);
    connect(model, &QAbstractItemModel::layoutChanged, this, &LiveCellPool::scheduleSync);
    connect(model, &QAbstractItemModel::dataChanged, this, &LiveCellPool::scheduleSync);
    // Not queued, so widgets move in step with the rows being scrolled.
    connect(list_.verticalScrollBar(), &QScrollBar::valueChanged, this, &LiveCellPool::sync);
    connect(list_.verticalScrollBar(), &QScrollBar::rangeChanged, this, &LiveCellPool::scheduleSync);
    viewport_->installEventFilter(this);
}

LiveCellPool::~LiveCellPool()
{
    // A widget already destroyed along with the viewport has left a null QPointer, and deleting
    // null does nothing.
    for (auto& [id, widget] : live_)
        delete widget.data();
}

void LiveCellPool::registerKind(conventions::BubbleKind kind, Factory factory, bool exactHeight)
{
    factories_[kind] = std::move(factory);
    if (exactHeight)
        exact_.insert(kind);
    scheduleSync();
}

QWidget* LiveCellPool::widgetFor(const QString& messageId) const
{
    const auto it = live_.find(messageId);
    return it == live_.end() ? nullptr : it->second.data();
}

bool LiveCellPool::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        scheduleSync();
    // A live widget posts LayoutRequest when its layout or size hint changes, so its cell may need
    // a new height.
    if (event->type() == QEvent::LayoutRequest && watched != viewport_)
        scheduleSync();
    return QObject::eventFilter(watched, event);
}

void LiveCellPool::scheduleSync()
{
    if (syncQueued_)
        return;
    syncQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the pass, so a request made during sync() queues another one instead of
        // being lost.
        syncQueued_ = false;
        sync();
    });
}

void LiveCellPool::drop(const QString& messageId)
{
    const auto it = live_.find(messageId);
    if (it == live_.end())
        return;
    list_.bubbleDelegate().setLiveCell(messageId, false);
    if (QWidget* w = it->second.data()) {
        w->hide();
        // Deferred, since the widget may still be handling an event further up the stack.
        w->deleteLater();
    }
    live_.erase(it);
}

void LiveCellPool::sync()
{
    if (factories_.empty())
        return;
    ChatMessagesModel& model = list_.chatModel();
    MessageBubbleDelegate& delegate = list_.bubbleDelegate();
    QWidget* viewport = list_.viewport();
    const QRect visible = viewport->rect();
    std::set<QString> seen;
    const int rows = model.messageCount();
    const QModelIndex index = list_.indexAt(QPoint(visible.center().x(), visible.top()));
    // No row under that point means starting at row 0; rows above the viewport are then skipped
    // one by one.
    const int first = index.isValid() ? index.row() : 0;
    for (int row = first; row < rows; ++row) {
        const QStyleOptionViewItem option = list_.optionForRow(row);
        if (!option.rect.isValid())
            continue;
        if (option.rect.top() > visible.bottom())
            break;
        if (!option.rect.intersects(visible))
            continue;
        const ChatItem item = model.itemAt(row);
        const auto factory = factories_.find(item.kind);
        if (factory == factories_.end())
            continue;
        const MessageEntity& message = model.messageAt(row);
        const QRect content = delegate.layoutFor(option, row).content.translated(option.rect.topLeft());
        if (content.isEmpty())
            continue;
        seen.insert(message.id);
        QPointer<QWidget>& slot = live_[message.id];
        if (!slot) {
            slot = factory->second(message, item.isMine, viewport);
            if (!slot) {
                // Leaves no null entry behind, so the next pass asks the factory again.
                live_.erase(message.id);
                continue;
            }
            slot->installEventFilter(this);
            delegate.setLiveCell(message.id, true);
        }
        // A widget that wants more room than the cell has grows the cell; cells never shrink, so
        // a row keeps its place while its widget loads.
        const int wanted =
            slot->hasHeightForWidth() ? slot->heightForWidth(content.width()) : slot->sizeHint().height();
        // With a 52 px cell, a widget wanting 90 grows it to 90; one wanting 40 shrinks it only if
        // its kind is exact. Comparing with the recorded height (-1 for none) stops endless
        // relayouts where the layout ignores that height, as for images.
        const bool exact = exact_.count(item.kind) > 0;
        if ((wanted > content.height() || (exact && wanted != content.height()))
            && wanted != delegate.liveCellHeight(message.id, -1)) {
            delegate.setLiveCell(message.id, true, wanted);
            list_.doItemsLayout();
            // The boxes read in this pass predate the new layout, so a second pass places the
            // widgets again.
            scheduleSync();
        }
        slot->setGeometry(content);
        slot->show();
    }
    // Ids are copied out first because drop() erases from live_, which would break the loop over
    // it.
    std::vector<QString> gone;
    for (const auto& [id, widget] : live_)
        if (!seen.count(id))
            gone.push_back(id);
    for (const QString& id : gone)
        drop(id);
}

}  // namespace zorva
