#include "app/features/profile/presentation/widgets/username_dialog.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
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

UsernameDialog* UsernameDialog::show(QWidget* anchor, const QString& title, const QString& current)
{
    auto* dialog = new UsernameDialog(anchor, title, current);
    dialog->open();
    dialog->field_->setFocus(Qt::OtherFocusReason);
    dialog->field_->selectAll();
    return dialog;
}

QCoro::Task<std::optional<QString>> UsernameDialog::ask(QWidget* anchor, QString title, QString current)
{
    UsernameDialog* dialog = show(anchor, title, current);
    QCoro::Task<QVariant> closing = dialog->result();
    const QVariant answer = co_await closing;
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toString();
}

UsernameDialog::UsernameDialog(QWidget* anchor, const QString& title, const QString& current)
    : ModalOverlay(anchor, true)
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
    at_ = new QLabel(QStringLiteral("@"), card);
    at_->setFont(AppFonts::inter(16, 600));
    field_ = new QLineEdit(current, card);
    field_->setObjectName(QStringLiteral("usernameField"));
    field_->setPlaceholderText(QStringLiteral("username"));
    fieldRow->addWidget(at_);
    fieldRow->addWidget(field_, 1);
    column->addLayout(fieldRow);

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
    connect(save_, &QPushButton::clicked, this, [this] { close(field_->text().trimmed()); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { close(field_->text().trimmed()); });
    retranslate();
    recolor();
}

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
    const AppColorsExtension& c = AppColors::of(this);
    QPalette title = title_->palette();
    title.setColor(QPalette::WindowText, c.textPrimary);
    title_->setPalette(title);
    QPalette at = at_->palette();
    at.setColor(QPalette::WindowText, c.primary);
    at_->setPalette(at);
}

}  // namespace zorva
