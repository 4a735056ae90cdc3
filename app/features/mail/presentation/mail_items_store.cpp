/*
 * Each change to the row list is made before its signal goes out, so a slot reading items() or
 * size() meets the new rows. Callers pass rows in range; insert() also takes size().
 */
#include "app/features/mail/presentation/mail_items_store.h"

namespace zorva {

qsizetype MailItemsStore::indexOf(std::int64_t uid) const
{
    for (qsizetype i = 0; i < items_.size(); ++i)
        if (items_[i].uid == uid)
            return i;
    return -1;
}

void MailItemsStore::reset(QList<MailListItemEntity> items)
{
    items_ = std::move(items);
    emit wasReset();
}

void MailItemsStore::append(const QList<MailListItemEntity>& items)
{
    // An empty page sends no signal, as first + count - 1 would name a row before first.
    if (items.isEmpty())
        return;
    const qsizetype first = items_.size();
    items_ += items;
    emit rowsAppended(first, items.size());
}

void MailItemsStore::replace(qsizetype row, MailListItemEntity item)
{
    items_[row] = std::move(item);
    emit rowChanged(row);
}

MailListItemEntity MailItemsStore::take(qsizetype row)
{
    MailListItemEntity item = items_.takeAt(row);
    emit rowRemoved(row);
    return item;
}

void MailItemsStore::insert(qsizetype row, MailListItemEntity item)
{
    items_.insert(row, std::move(item));
    emit rowInserted(row);
}

}  // namespace zorva
