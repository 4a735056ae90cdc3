#include "app/features/mail/presentation/mail_list_model.h"

namespace zorva {

MailListModel::MailListModel(MailItemsStore& store, QObject* parent) : QAbstractListModel(parent), store_(&store)
{
    connect(&store, &MailItemsStore::wasReset, this, [this] {
        beginResetModel();
        endResetModel();
    });
    // The store has already changed when it signals; a model may announce a change after the fact
    // only as a reset or as rows that views have not read yet, so rows are announced around
    // nothing and the views read the store's new rows afterwards.
    connect(&store, &MailItemsStore::rowsAppended, this, [this](qsizetype first, qsizetype count) {
        beginInsertRows({}, int(first), int(first + count - 1));
        endInsertRows();
    });
    connect(&store, &MailItemsStore::rowChanged, this, [this](qsizetype row) {
        const QModelIndex changed = index(int(row));
        emit dataChanged(changed, changed);
    });
    connect(&store, &MailItemsStore::rowRemoved, this, [this](qsizetype row) {
        beginRemoveRows({}, int(row), int(row));
        endRemoveRows();
    });
    connect(&store, &MailItemsStore::rowInserted, this, [this](qsizetype row) {
        beginInsertRows({}, int(row), int(row));
        endInsertRows();
    });
}

int MailListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !store_)
        return 0;
    return int(store_->size()) + (loadingMore_ ? 1 : 0);
}

const MailListItemEntity* MailListModel::itemAt(int row) const
{
    if (!store_ || row < 0 || row >= store_->size())
        return nullptr;
    return &store_->items()[row];
}

QVariant MailListModel::data(const QModelIndex& index, int role) const
{
    const MailListItemEntity* item = itemAt(index.row());
    switch (role) {
    case UidRole: return item ? QVariant(qlonglong(item->uid)) : QVariant();
    case LoadingRole: return item == nullptr;
    case Qt::DisplayRole: return item ? item->from : QString();
    case Qt::AccessibleTextRole: return item ? item->from + QStringLiteral(", ") + item->subject : QString();
    default: return {};
    }
}

void MailListModel::setLoadingMore(bool loading)
{
    if (loading == loadingMore_ || !store_)
        return;
    const int row = int(store_->size());
    if (loading) {
        beginInsertRows({}, row, row);
        loadingMore_ = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, row, row);
        loadingMore_ = false;
        endRemoveRows();
    }
}

}  // namespace zorva
