#pragma once

#include "app/core/widgets/modal_overlay.h"

#include <QString>

class QLabel;
class QAbstractButton;
class QScrollArea;

namespace zorva {

// The one yes/no question of the application: a centred card over a dim scrim with a title, a
// plain-text message and two buttons. A message too long for the window scrolls; the buttons stay
// on screen. Enter confirms, Escape or a click outside cancels. A
// destructive question paints its confirm button in the error colour.
//
//     ConfirmationDialog::Spec spec{.title = t->deleteChat(), .message = ...,
//                                   .confirmLabel = t->delete_(), .cancelLabel = t->cancel(),
//                                   .destructive = true};
//     const bool yes = co_await ConfirmationDialog::ask(this, std::move(spec));
// (the `Spec` value is a named local: GCC 12 destroys a braced value built inside a co_await twice)
// The result is QVariant(true) for confirm, QVariant(false) for cancel, invalid when dismissed.
class ConfirmationDialog : public ModalOverlay {
    Q_OBJECT
public:
    struct Spec {
        QString title;
        QString message;  // may be empty
        QString confirmLabel;
        QString cancelLabel;
        bool destructive = false;
    };

    static ConfirmationDialog* show(QWidget* anchor, const Spec& spec);
    // Shows the dialog and answers true only for an explicit confirm.
    static QCoro::Task<bool> ask(QWidget* anchor, Spec spec);

    void confirm() { close(QVariant(true)); }
    void cancel() { close(QVariant(false)); }

    QAbstractButton* confirmButton() const { return confirmButton_; }
    QAbstractButton* cancelButton() const { return cancelButton_; }

protected:
    void layoutPanel() override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ConfirmationDialog(QWidget* anchor, const Spec& spec);
    // The labels carry text colours of their own, so a theme switch has to reach them explicitly.
    void recolor();

    QLabel* title_;
    QLabel* message_ = nullptr;
    QScrollArea* messageScroll_ = nullptr;

    QAbstractButton* confirmButton_;
    QAbstractButton* cancelButton_;
};

}  // namespace zorva
