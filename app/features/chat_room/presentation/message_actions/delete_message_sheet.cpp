/*
 * Builds a column with a title and one or two delete rows, each of which passes a fixed flag to
 * the single callback: false for the user's own copy, true for everyone. The sheet neither deletes
 * anything nor closes itself; that is left to the callback.
 */
#include "app/features/chat_room/presentation/message_actions/delete_message_sheet.h"

#include "app/features/messenger/presentation/chat_kit/chat_glyphs.h"
#include "app/features/messenger/presentation/chat_kit/sheet_row.h"
#include "app/l10n/app_localizations.h"

#include <QVBoxLayout>

namespace zorva {

DeleteMessageSheet::DeleteMessageSheet(bool isOwn, std::function<void(bool)> onDelete, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("deleteMessageSheet"));
    // Texts are looked up from the parent when there is one. Without localizations the rows still
    // work, with empty labels.
    const AppLocalizations* t = AppLocalizations::of(parent ? parent : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 12);
    column->setSpacing(0);
    column->addWidget(sheetTitle(t ? t->chatDeleteMessage() : QString(), this));
    auto* forMe = new SheetRow(ChatGlyphs::deleteIcon, t ? t->chatDeleteForMe() : QString(), true, this);
    forMe->setObjectName(QStringLiteral("deleteForMe"));
    // The callback is captured by value, so each row keeps its own copy after the constructor
    // returns.
    connect(forMe, &SheetRow::clicked, this, [onDelete] {
        if (onDelete)
            onDelete(false);
    });
    column->addWidget(forMe);
    if (isOwn) {
        auto* forAll = new SheetRow(ChatGlyphs::deleteIcon, t ? t->chatDeleteForEveryone() : QString(), true, this);
        forAll->setObjectName(QStringLiteral("deleteForEveryone"));
        connect(forAll, &SheetRow::clicked, this, [onDelete] {
            if (onDelete)
                onDelete(true);
        });
        column->addWidget(forAll);
    }
}

}  // namespace zorva
