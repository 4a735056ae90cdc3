/*
 * Asks for a user name and, when a submit step is given, sees the name through it before closing.
 * show() opens the dialog and returns at once, while ask() wraps it in a coroutine that waits for
 * the result. Save and Enter both lead to accept(), which either closes with the name or starts
 * send(). While send() waits, sending_ blocks a second start; the answer then closes the dialog or
 * puts the refusal under the field. A result without a value means cancelled.
 */
#include "app/features/profile/presentation/widgets/username_dialog.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/core/widgets/dialog_card.h"
#include "app/core/widgets/sheet_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorva {

UsernameDialog* UsernameDialog::show(QWidget* anchor, const QString& title, const QString& current, Submit submit)
{
    auto* dialog = new UsernameDialog(anchor, title, current, std::move(submit));
    dialog->open();
    dialog->field_->setFocus(Qt::OtherFocusReason);
    // With the whole name selected, the first key typed replaces it.
    dialog->field_->selectAll();
    return dialog;
}

QCoro::Task<std::optional<QString>> UsernameDialog::ask(QWidget* anchor, QString title, QString current, Submit submit)
{
    UsernameDialog* dialog = show(anchor, title, current, std::move(submit));
    // From the wait on, only the answer is used and not the dialog, which may be gone by then.
    QCoro::Task<QVariant> closing = dialog->result();
    const QVariant answer = co_await closing;
    // An invalid answer is a cancel. An empty name confirmed with Save is still a valid string, so
    // the caller gets an optional that holds "" and must tell it from none.
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toString();
}

UsernameDialog::UsernameDialog(QWidget* anchor, const QString& title, const QString& current, Submit submit)
    : ModalOverlay(anchor, true), submit_(std::move(submit))
{
    setObjectName(QStringLiteral("usernameDialog"));
    auto* card = new DialogCard(panel());
    auto* outer = new QVBoxLayout(panel());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    const int pad = SheetMetrics::kDialogPadding;
    column->setContentsMargins(pad, pad - 2, pad, pad - 6);
    column->setSpacing(14);

    title_ = new QLabel(title, card);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setFont(AppFonts::inter(17, 600));
    column->addWidget(title_);

    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(6);
    // The prefix is a label of its own, so it is not part of the field's text and is not sent.
    at_ = new QLabel(QStringLiteral("@"), card);
    at_->setFont(AppFonts::inter(16, 600));
    field_ = new QLineEdit(current, card);
    field_->setObjectName(QStringLiteral("usernameField"));
    field_->setPlaceholderText(QStringLiteral("username"));
    fieldRow->addWidget(at_);
    fieldRow->addWidget(field_, 1);
    column->addLayout(fieldRow);
    error_ = new QLabel(card);
    error_->setObjectName(QStringLiteral("usernameError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setFont(AppFonts::inter(13));
    // A hidden label takes no room in the column, so the card grows only when there is a refusal
    // to show.
    error_->hide();
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    cancel_ = new QPushButton(card);
    cancel_->setObjectName(QStringLiteral("usernameCancel"));
    cancel_->setProperty("buttonVariant", QStringLiteral("text"));
    save_ = new QPushButton(card);
    save_->setObjectName(QStringLiteral("usernameSave"));
    for (QPushButton* button : {cancel_, save_})
        button->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    column->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, [this] { close(); });
    connect(save_, &QPushButton::clicked, this, [this] { accept(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { accept(); });
    // A refusal speaks of the name that was sent: typing a new one takes it away.
    connect(field_, &QLineEdit::textEdited, this, [this] {
        // The signal textEdited comes from the user's input and not from setText().
        error_->clear();
        error_->hide();
    });
    // Both calls write to the labels and buttons made above, so they come last.
    retranslate();
    recolor();
}

QString UsernameDialog::errorText() const { return error_->text(); }

void UsernameDialog::accept()
{
    // Enter still arrives while a name is being sent, because the field is then read-only and not
    // disabled; without this check it would send the name twice.
    if (sending_)
        return;
    // Trimming comes before the test, so a field of blanks counts as empty. The trimmed text is
    // also what is sent and returned.
    const QString name = field_->text().trimmed();
    // An empty name ends the flow; so does a dialog with nothing to send through.
    if (!submit_ || name.isEmpty()) {
        close(name);
        return;
    }
    startDetached(send(name), QStringLiteral("[Profile]"));
}

// The name is taken by value: it lives in the coroutine's frame and is still there after the wait,
// when accept() has long returned.
QCoro::Task<> UsernameDialog::send(QString name)
{
    // Cancel stays enabled during the wait, so the dialog may be destroyed before the answer
    // comes. No member may be touched after the wait until this pointer has been checked.
    QPointer<UsernameDialog> self(this);
    sending_ = true;
    save_->setEnabled(false);
    // The field cannot be edited while the name is on its way, so what it shows stays the name
    // that a refusal speaks of.
    field_->setReadOnly(true);
    QCoro::Task<std::optional<QString>> sending = submit_(name);
    const std::optional<QString> refusal = co_await sending;
    if (!self)
        co_return;
    sending_ = false;
    save_->setEnabled(true);
    field_->setReadOnly(false);
    // No refusal means that the name was taken, and it becomes the dialog's result.
    if (!refusal) {
        close(name);
        co_return;
    }
    error_->setText(*refusal);
    error_->show();
    field_->setFocus(Qt::OtherFocusReason);
    // The refusal makes the card taller, so the panel has to be placed again.
    layoutPanel();
}

// Only the button captions follow a language change: the title is the caller's text and the
// placeholder is fixed.
void UsernameDialog::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    cancel_->setText(t->cancel());
    save_->setText(t->save());
}

void UsernameDialog::layoutPanel() { placeCentredPanel(); }

void UsernameDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        recolor();
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    ModalOverlay::changeEvent(event);
}

void UsernameDialog::recolor()
{
    // Each palette starts as a copy of the label's own, so only its text colour changes.
    const AppColorsExtension& c = AppColors::of(this);
    QPalette title = title_->palette();
    title.setColor(QPalette::WindowText, c.textPrimary);
    title_->setPalette(title);
    QPalette at = at_->palette();
    at.setColor(QPalette::WindowText, c.primary);
    at_->setPalette(at);
    QPalette error = error_->palette();
    error.setColor(QPalette::WindowText, c.error);
    error_->setPalette(error);
}

}  // namespace zorva
