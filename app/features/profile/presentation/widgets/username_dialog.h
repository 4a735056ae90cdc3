#pragma once

#include "app/core/widgets/modal_overlay.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zorva {

// The alert that asks for a new user name: a title, one field with the "@" prefix pre-filled with
// the current name, and the buttons Cancel (no result) and Save (always enabled; the
// field's text trimmed; Enter in the field is Save). Nothing is checked here: the server decides.
// With a submit step the dialog stays open while the name is sent and, when the server refuses it,
// shows why under the field with the typed name kept, so the user can mend it. Escape or a click
// outside cancels.
class UsernameDialog : public ModalOverlay {
    Q_OBJECT
public:
    // Sends a name; answers the text that says why it was refused, or none once it is taken.
    using Submit = std::function<QCoro::Task<std::optional<QString>>(QString name)>;

    static UsernameDialog* show(QWidget* anchor, const QString& title, const QString& current, Submit submit = {});
    // The name sent (accepted, with a submit step), or none when the dialog was cancelled.
    static QCoro::Task<std::optional<QString>> ask(QWidget* anchor, QString title, QString current, Submit submit = {});

    QLineEdit* field() const { return field_; }
    // The refusal shown under the field; empty while there is none.
    QString errorText() const;
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void layoutPanel() override;
    void changeEvent(QEvent* event) override;

private:
    UsernameDialog(QWidget* anchor, const QString& title, const QString& current, Submit submit);
    void accept();
    QCoro::Task<> send(QString name);
    void retranslate();
    void recolor();

    QLabel* title_;
    QLabel* at_;
    QLineEdit* field_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* save_;
    Submit submit_;
    bool sending_ = false;
};

}  // namespace zorva
