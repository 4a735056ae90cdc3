/*
 * Holds one list of events and serves it row by row to a view, whole under EventRole or as the
 * title. setEvents swaps the list with a full reset, while removeEvent takes out a single row.
 */
#include "app/features/calendar/presentation/calendar_day_model.h"

namespace zorva {

CalendarDayModel::CalendarDayModel(QObject* parent) : QAbstractListModel(parent) {}

void CalendarDayModel::setEvents(QList<CalendarEventEntity> events)
{
    // An equal list causes no reset, so the view keeps its state when a new list merely confirms
    // an earlier removeEvent.
    if (events == events_)
        return;
    beginResetModel();
    events_ = std::move(events);
    endResetModel();
}

void CalendarDayModel::removeEvent(const QString& id)
{
    for (int row = 0; row < events_.size(); ++row) {
        if (events_.at(row).id != id)
            continue;
        beginRemoveRows({}, row, row);
        events_.removeAt(row);
        endRemoveRows();
        return;
    }
}

int CalendarDayModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(events_.size()); }

QVariant CalendarDayModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= events_.size())
        return {};
    const CalendarEventEntity& event = events_.at(index.row());
    if (role == EventRole)
        return QVariant::fromValue(event);
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return event.title;
    return {};
}

}  // namespace zorva
