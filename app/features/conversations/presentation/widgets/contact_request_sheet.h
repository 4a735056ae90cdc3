#pragma once

#include <QCoroTask>
#include <QWidget>

class QAbstractButton;

namespace zorva {

// The confirmation of a contact request, shown in a bottom sheet: a person-with-plus mark in a
// tinted circle, the title, "Send contact request to <name>?" and Cancel / Send side by side.
class ContactRequestSheet : public QWidget {
    Q_OBJECT
public:
    explicit ContactRequestSheet(const QString& displayName, QWidget* parent = nullptr);

    QAbstractButton* sendButton() const { return send_; }
    QAbstractButton* cancelButton() const { return cancel_; }

    // Shows the sheet over `anchor`'s window; true when the user chose Send.
    static QCoro::Task<bool> ask(QWidget* anchor, QString displayName);

private:
    QAbstractButton* send_;
    QAbstractButton* cancel_;
};

}  // namespace zorva
