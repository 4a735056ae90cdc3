#pragma once

#include "app/core/widgets/modal_overlay.h"

#include <QString>

#include <optional>

class QAbstractButton;
class QLineEdit;

namespace zorva {

// A centred dialog that asks for one short text: a title, one field (focused at once) with a
// hint, and two buttons. Enter or the confirm button closes it with the field's text trimmed;
// the cancel button, Escape or a click outside closes it without an answer.
class MailTextPrompt : public ModalOverlay {
    Q_OBJECT
public:
    struct Spec {
        QString title;
        QString hint;
        QString cancelLabel;
        QString confirmLabel;
    };

    static MailTextPrompt* show(QWidget* anchor, const Spec& spec);
    // The trimmed text, or none when the dialog closed without an answer.
    static QCoro::Task<std::optional<QString>> ask(QWidget* anchor, Spec spec);

    QLineEdit* field() const { return field_; }
    void confirm();
    void cancel() { close(); }

protected:
    void layoutPanel() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    MailTextPrompt(QWidget* anchor, const Spec& spec);

    QLineEdit* field_;
};

}  // namespace zorva
