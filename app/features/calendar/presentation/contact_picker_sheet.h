#pragma once

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QStandardItemModel;

namespace zorva {

// Picks one participant among the user's direct-chat partners: a search over the names (any case),
// the partners not chosen yet, and "No contacts" when none is left. A tap adds the partner and
// closes the sheet.
class ContactPickerSheet : public QWidget {
    Q_OBJECT
public:
    ContactPickerSheet(QList<QJsonObject> contacts, QStringList chosen, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    QListView* list() const { return list_; }
    QLabel* emptyLabel() const { return empty_; }
    // The user ids listed now, in order.
    QStringList shownIds() const;
    void focusSearch();
    void pick(int row);
    // Texts and rows again, once the sheet sits in the window (its language and theme).
    void retranslate();

signals:
    void picked(const QString& userId);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refill();

    QList<QJsonObject> contacts_;
    QStringList chosen_;
    QLineEdit* search_;
    QListView* list_;
    QStandardItemModel* model_;
    QLabel* empty_;
};

}  // namespace zorva
