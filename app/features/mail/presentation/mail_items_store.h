#pragma once

#include "app/features/mail/domain/mail_entities.h"

#include <QList>
#include <QObject>

namespace zorva {

// The rows of the folder on show, kept outside the mailbox state so that a page of rows is
// appended, and one row changed, without copying or comparing the whole list. Signals row by row;
// the list view's model follows them. UI thread only.
class MailItemsStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QList<MailListItemEntity>& items() const { return items_; }
    qsizetype size() const { return items_.size(); }
    // The first row with `uid`, or -1.
    qsizetype indexOf(std::int64_t uid) const;

    void reset(QList<MailListItemEntity> items);
    void append(const QList<MailListItemEntity>& items);
    void replace(qsizetype row, MailListItemEntity item);
    MailListItemEntity take(qsizetype row);
    void insert(qsizetype row, MailListItemEntity item);

signals:
    void wasReset();
    void rowsAppended(qsizetype first, qsizetype count);
    void rowChanged(qsizetype row);
    void rowRemoved(qsizetype row);
    void rowInserted(qsizetype row);

private:
    QList<MailListItemEntity> items_;
};

}  // namespace zorva
