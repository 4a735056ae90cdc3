#pragma once

#include "app/features/contacts/domain/contact_item_entity.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

namespace zorva {

// The rows of the contacts screen: the last list the box delivered, filtered by the query (a
// row shows when its name or user name, lower-cased, contains the lower-cased query), in the
// box's order. A new list or query resets the rows.
class ContactsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ItemRole = Qt::UserRole + 1 };

    explicit ContactsListModel(QObject* parent = nullptr);

    void setItems(QList<ContactItemEntity> items);
    // The query as typed; blanks around it do not count.
    void setQuery(const QString& query);
    const QString& query() const { return query_; }
    int totalCount() const { return int(all_.size()); }
    const ContactItemEntity& itemAt(int row) const { return shown_.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    static bool matches(const ContactItemEntity& item, const QString& trimmedQuery);

private:
    void rebuild();

    QList<ContactItemEntity> all_;
    QList<ContactItemEntity> shown_;
    QString query_;
};

}  // namespace zorva
