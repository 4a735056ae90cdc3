#pragma once

#include "app/core/widgets/modal_overlay.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zorva {

// The alert that asks for a new user name: a title, one field with the "@" prefix pre-filled with
// the current name, and the buttons Cancel (no result) and Save (always enabled; the
// field's text trimmed). Nothing is checked here: the server decides. Escape or a click outside
// cancels.
class UsernameDialog : public ModalOverlay {
    Q_OBJECT
public:
    static UsernameDialog* show(QWidget* anchor, const QString& title, const QString& current);
    // The name to send, or none when the dialog was cancelled.
    static QCoro::Task<std::optional<QString>> ask(QWidget* anchor, QString title, QString current);

    QLineEdit* field() const { return field_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void layoutPanel() override;
    void changeEvent(QEvent* event) override;

private:
    UsernameDialog(QWidget* anchor, const QString& title, const QString& current);
    void retranslate();
    void recolor();

    QLabel* title_;
    QLabel* at_;
    QLineEdit* field_;
    QPushButton* cancel_;
    QPushButton* save_;
};

}  // namespace zorva
