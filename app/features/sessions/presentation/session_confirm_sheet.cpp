/*
 * Lays out a yes-or-no question as one centred column: a glyph in the error colour, a title, a
 * sentence and a row of two buttons. The whole content is built in the constructor from plain
 * strings, so a language change does not reach a sheet that is already open. Clicks are only
 * passed on as the cancelled and confirmed signals; closing the sheet is left to whoever listens.
 */
#include "app/features/sessions/presentation/session_confirm_sheet.h"

#include "app/core/desktop/approval_widgets.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/text_block.h"
#include "app/features/sessions/presentation/sessions_metrics.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace zorva {

namespace {
constexpr char32_t kCloseGlyph = 0xE5CD;  // close
}  // namespace

SessionConfirmSheet::SessionConfirmSheet(char32_t glyph, const QString& title, const QString& text,
                                         const QString& cancelLabel, const QString& confirmLabel, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SessionConfirmSheet"));
    setMaximumWidth(sessions_metrics::kSheetMaxWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 24);
    // The layout's own spacing is off, so the gaps between the parts are exactly the 14, 8 and 24
    // pixels added by hand below.
    column->setSpacing(0);
    column->addWidget(new GlyphIcon(glyph, sessions_metrics::kSheetIcon, &AppColorsExtension::error), 0,
                      Qt::AlignHCenter);
    column->addSpacing(14);
    title_ = new TextBlock(title, TextStyle{20, 700, 1.3, {}}, Qt::AlignHCenter);
    title_->setColor(&AppColorsExtension::textPrimary);
    column->addWidget(title_);
    column->addSpacing(8);
    text_ = new TextBlock(text, TextStyle{14, 400, 1.45, {}}, Qt::AlignHCenter);
    text_->setColor(&AppColorsExtension::textSecondary);
    column->addWidget(text_);
    column->addSpacing(24);

    // The row and its buttons start without a parent. Adding the row to the column, which belongs
    // to this widget, makes the sheet the parent of both buttons, and so the one that deletes
    // them.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    cancel_ = new ActionButton(ActionButton::Look::Outlined, kCloseGlyph, &AppColorsExtension::textPrimary);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    cancel_->setText(cancelLabel);
    confirm_ = new ActionButton(ActionButton::Look::Filled, sessions_metrics::kLogoutGlyph, &AppColorsExtension::error);
    confirm_->setObjectName(QStringLiteral("confirmButton"));
    confirm_->setText(confirmLabel);
    // Equal stretch factors share the row evenly, so a longer label on one button does not take
    // width from the other while both fit.
    buttons->addWidget(cancel_, 1);
    buttons->addWidget(confirm_, 1);
    column->addLayout(buttons);

    connect(cancel_, &QAbstractButton::clicked, this, &SessionConfirmSheet::cancelled);
    connect(confirm_, &QAbstractButton::clicked, this, &SessionConfirmSheet::confirmed);
}

QString SessionConfirmSheet::title() const { return title_->text(); }
QString SessionConfirmSheet::text() const { return text_->text(); }
QAbstractButton* SessionConfirmSheet::cancelButton() const { return cancel_; }
QAbstractButton* SessionConfirmSheet::confirmButton() const { return confirm_; }

}  // namespace zorva
