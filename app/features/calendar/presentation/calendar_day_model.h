#pragma once

#include "app/features/calendar/domain/calendar_event_entity.h"

#include <QAbstractListModel>
#include <QList>

namespace zorva {

// The cards of the selected day, earliest first.
class CalendarDayModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { EventRole = Qt::UserRole + 1 };

    explicit CalendarDayModel(QObject* parent = nullptr);

    void setEvents(QList<CalendarEventEntity> events);
    const QList<CalendarEventEntity>& events() const { return events_; }
    const CalendarEventEntity& eventAt(int row) const { return events_.at(row); }
    // Takes the row out at once (a completed swipe); the store's next list confirms it.
    void removeEvent(const QString& id);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<CalendarEventEntity> events_;
};

}  // namespace zorva
