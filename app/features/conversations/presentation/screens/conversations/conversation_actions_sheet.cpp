/*
 * Builds a column of tappable rows whose clicks all leave as one chosen signal carrying the row's
 * action. Rows are created without text; retranslate fills the texts in, once at the end of each
 * way of building the sheet and again on every language change, so it has to run after the rows
 * are added. rows_ and actions_ grow together in addRow alone, which lets retranslate find a row's
 * action by its index.
 */
#include "app/features/conversations/presentation/screens/conversations/conversation_actions_sheet.h"

#include "app/features/conversations/presentation/screens/conversations/conversations_icons.h"
#include "app/features/messenger/presentation/chat_kit/sheet_row.h"
#include "app/l10n/app_localizations.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace zorva {

namespace icons = conversations_icons;

ConversationActionsSheet::ConversationActionsSheet(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 4, 6, 12);
    column->setSpacing(0);
}

ConversationActionsSheet::ConversationActionsSheet(const QString& title, bool pinned, bool archived, QWidget* parent)
    : ConversationActionsSheet(parent)
{
    // The delegated constructor has already installed the column layout, so layout() can be used
    // here and in addRow.
    setObjectName(QStringLiteral("messenger_conversation_actions"));
    title_ = title;
    pinned_ = pinned;
    archived_ = archived;
    layout()->addWidget(sheetTitle(title, this));
    if (!archived)
        addRow(Action::TogglePin, icons::pin, false, false);
    addRow(Action::ToggleArchive, archived ? icons::unarchive : icons::archive, false, false);
    addRow(Action::Delete, icons::deleteIcon, true, false);
    retranslate();
}

ConversationActionsSheet* ConversationActionsSheet::unarchiveOnly(QWidget* parent)
{
    auto* sheet = new ConversationActionsSheet(parent);
    sheet->setObjectName(QStringLiteral("messenger_unarchive_sheet"));
    sheet->addRow(Action::Unarchive, icons::unarchive, false, true);
    sheet->retranslate();
    return sheet;
}

void ConversationActionsSheet::addRow(Action action, char32_t glyph, bool danger, bool)
{
    auto* row = new SheetRow(glyph, QString(), danger, this);
    rows_ << row;
    actions_ << action;
    layout()->addWidget(row);
    connect(row, &QAbstractButton::clicked, this, [this, action] { emit chosen(action); });
}

void ConversationActionsSheet::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    // Without localizations in reach the rows keep the texts they have, which right after
    // construction is none.
    if (!t)
        return;
    for (int i = 0; i < rows_.size(); ++i) {
        // The cast holds because addRow puts only SheetRow buttons into rows_.
        auto* row = static_cast<QAbstractButton*>(rows_[i]);
        switch (actions_[i]) {
        case Action::TogglePin: row->setText(pinned_ ? t->messengerUnpin() : t->messengerPin()); break;
        case Action::ToggleArchive: row->setText(archived_ ? t->messengerUnarchive() : t->messengerArchive()); break;
        case Action::Delete: row->setText(t->messengerDeleteChat()); break;
        case Action::Unarchive: row->setText(t->messengerUnarchive()); break;
        }
    }
}

void ConversationActionsSheet::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace zorva
