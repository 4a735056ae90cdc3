/*
 * Builds a small modal dialog with one text field and reports how it was closed. show() creates,
 * opens and focuses it, and ask() wraps that in a coroutine that waits for the result. Confirming
 * closes with a valid QVariant and cancelling with no value; ask() turns that difference into a
 * filled or an empty optional.
 */
#include "app/features/mail/presentation/mail_text_prompt.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/link_text_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/widgets/dialog_card.h"
#include "app/core/widgets/sheet_metrics.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace zorva {

MailTextPrompt* MailTextPrompt::show(QWidget* anchor, const Spec& spec)
{
    auto* prompt = new MailTextPrompt(anchor, spec);
    prompt->open();
    prompt->field_->setFocus(Qt::OtherFocusReason);
    return prompt;
}

QCoro::Task<std::optional<QString>> MailTextPrompt::ask(QWidget* anchor, Spec spec)
{
    MailTextPrompt* prompt = show(anchor, spec);
    QCoro::Task<QVariant> closing = prompt->result();
    const QVariant answer = co_await closing;
    // Validity, not emptiness, marks a dialog closed without an answer. Confirming a field of
    // blanks gives a valid QVariant with an empty string, so the caller gets "" and not nullopt.
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toString();
}

MailTextPrompt::MailTextPrompt(QWidget* anchor, const Spec& spec) : ModalOverlay(anchor, true)
{
    setObjectName(QStringLiteral("mailTextPrompt"));
    auto* card = new DialogCard(panel());
    auto* outer = new QVBoxLayout(panel());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    auto* layout = new QVBoxLayout(card);
    const int pad = SheetMetrics::kDialogPadding;
    layout->setContentsMargins(pad, pad - 2, pad, pad - 6);
    layout->setSpacing(12);

    auto* title = new QLabel(spec.title, card);
    // Without a fixed format QLabel guesses one, and a title that looks like markup would be
    // rendered as rich text.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setFont(AppFonts::inter(17, 600));
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, AppColors::of(anchor).textPrimary);
    title->setPalette(palette);
    layout->addWidget(title);

    // The hint is copied into the lambda because spec is only a reference; the decoration can then
    // be built again after spec is gone.
    auto* box = new AppTextField(
        [hint = spec.hint](const QWidget* w) {
            InputDecoration d = InputDecoration::fromTheme(themeOf(w));
            d.hint = hint;
            return d;
        },
        card);
    field_ = box->edit();
    field_->setObjectName(QStringLiteral("promptField"));
    connect(field_, &QLineEdit::returnPressed, this, [this] { confirm(); });
    layout->addWidget(box);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    buttons->addStretch(1);
    auto* cancelButton = new LinkTextButton(&AppColorsExtension::textSecondary, 14, 600, card);
    cancelButton->setText(spec.cancelLabel);
    cancelButton->setObjectName(QStringLiteral("promptCancel"));
    auto* confirmButton = new LinkTextButton(&AppColorsExtension::primary, 14, 700, card);
    confirmButton->setText(spec.confirmLabel);
    confirmButton->setObjectName(QStringLiteral("promptConfirm"));
    buttons->addWidget(cancelButton);
    buttons->addWidget(confirmButton);
    layout->addLayout(buttons);
    connect(cancelButton, &QAbstractButton::clicked, this, [this] { cancel(); });
    connect(confirmButton, &QAbstractButton::clicked, this, [this] { confirm(); });
}

void MailTextPrompt::confirm() { close(QVariant(field_->text().trimmed())); }

void MailTextPrompt::layoutPanel() { placeCentredPanel(); }

// Handles Return and Enter as key events that reach the overlay; the field's returnPressed signal
// is another way into confirm(). Other keys go on to ModalOverlay.
void MailTextPrompt::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        confirm();
        event->accept();
        return;
    }
    ModalOverlay::keyPressEvent(event);
}

}  // namespace zorva
