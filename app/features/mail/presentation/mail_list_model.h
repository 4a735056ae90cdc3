#pragma once

#include "app/features/mail/presentation/mail_items_store.h"

#include <QAbstractListModel>
#include <QPointer>

namespace zorva {

// The rows of the mailbox list: one per item of the store, in its order, plus a last row with a
// progress indicator while a further page loads. Follows the store's row signals.
class MailListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { UidRole = Qt::UserRole + 1, LoadingRole };

    explicit MailListModel(MailItemsStore& store, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The item of a row, or null for the progress row.
    const MailListItemEntity* itemAt(int row) const;
    void setLoadingMore(bool loading);
    bool isLoadingMore() const { return loadingMore_; }

private:
    QPointer<MailItemsStore> store_;
    bool loadingMore_ = false;
};

}  // namespace zorva
