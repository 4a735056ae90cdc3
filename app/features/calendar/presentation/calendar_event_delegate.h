#pragma once

#include "app/features/calendar/domain/calendar_event_entity.h"
#include "app/features/calendar/domain/calendar_room_link.h"

#include <QColor>
#include <QStyledItemDelegate>

#include <optional>
#include <utility>

class QListView;

namespace zorva {

class SwipeToDismiss;

// How a card looks for an event's kind.
struct CalendarCardKind {
    char32_t glyph;
    QColor from;
    QColor to;
};
CalendarCardKind calendarCardKindOf(CalendarEventType type);

// Paints one event of the day as a card: the time column in the kind's colour, the accent bar, the
// kind's badge, the title, the sync or conflict mark, the repeat icon, the action buttons (mark
// done and delete for a task occurrence, delete otherwise), up to two lines of description and the
// "Enter room" row when the description holds a room link. Clicks come out as signals.
class CalendarEventDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    CalendarEventDelegate(QListView* view, CalendarRoomLinks links);

    void setSwipe(SwipeToDismiss* swipe) { swipe_ = swipe; }
    // The "Enter room" label, and the app language whose digits the times are written in.
    void setTexts(QString enterRoom, QString languageCode)
    {
        enterRoom_ = std::move(enterRoom);
        language_ = std::move(languageCode);
    }

    struct Geometry {
        QRect card;
        QRect time;
        QRect bar;
        QRect badge;
        QRect title;
        QRect mark;    // empty without a mark
        QRect repeat;  // empty without a recurrence
        QRect done;    // task occurrences only
        QRect remove;
        QRect description;  // empty without one
        QRect room;         // empty without a room link
    };
    Geometry geometry(const QRect& row, const CalendarEventEntity& event, Qt::LayoutDirection direction) const;
    const CalendarRoomLinks& links() const { return links_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    void openRequested(const zorva::CalendarEventEntity& event);
    void deleteRequested(const zorva::CalendarEventEntity& event);
    void doneRequested(const zorva::CalendarEventEntity& event);
    void conflictRequested(const zorva::CalendarEventEntity& event);
    void roomRequested(const QString& code);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    QListView* view_;
    CalendarRoomLinks links_;
    SwipeToDismiss* swipe_ = nullptr;
    QString enterRoom_;
    QString language_ = QStringLiteral("en");
};

}  // namespace zorva
