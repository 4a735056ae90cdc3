/*
 * Holds the delivered list and the rows that match the query side by side, and derives the second
 * from the first in full whenever either input changes.
 */
#include "app/features/contacts/presentation/widgets/contacts_list_model.h"

namespace zorva {

ContactsListModel::ContactsListModel(QObject* parent) : QAbstractListModel(parent) {}

bool ContactsListModel::matches(const ContactItemEntity& item, const QString& trimmedQuery)
{
    if (trimmedQuery.isEmpty())
        return true;
    const QString q = trimmedQuery.toLower();
    // The user name is optional, so it is tested before it is read.
    return item.name.toLower().contains(q) || (item.username && item.username->toLower().contains(q));
}

void ContactsListModel::setItems(QList<ContactItemEntity> items)
{
    all_ = std::move(items);
    rebuild();
}

void ContactsListModel::setQuery(const QString& query)
{
    const QString trimmed = query.trimmed();
    // Typing only blanks around the same query causes no reset, which would cost the view its
    // selection.
    if (trimmed == query_)
        return;
    query_ = trimmed;
    rebuild();
}

void ContactsListModel::rebuild()
{
    beginResetModel();
    shown_.clear();
    for (const ContactItemEntity& item : std::as_const(all_))
        if (matches(item, query_))
            shown_.append(item);
    endResetModel();
}

// A flat list: a valid parent is a row, and rows have no children.
int ContactsListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(shown_.size()); }

QVariant ContactsListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= shown_.size())
        return {};
    const ContactItemEntity& item = shown_.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return item.name;
    case ItemRole: return QVariant::fromValue(item);
    default: return {};
    }
}

}  // namespace zorva
