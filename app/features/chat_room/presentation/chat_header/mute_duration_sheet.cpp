/*
 * Lists the mute durations as tappable rows under a title, and passes the tapped row's minutes to
 * the caller's callback.
 */
#include "app/features/chat_room/presentation/chat_header/mute_duration_sheet.h"

#include "app/features/chat_room/presentation/chat_header/chat_header_model.h"
#include "app/features/messenger/presentation/chat_kit/chat_glyphs.h"
#include "app/features/messenger/presentation/chat_kit/sheet_row.h"
#include "app/l10n/app_localizations.h"

#include <QVBoxLayout>

namespace zorva {

MuteDurationSheet::MuteDurationSheet(std::function<void(std::optional<int>)> onChosen, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("muteDurationSheet"));
    // Without localizations the sheet is still built, with an empty title and empty row texts.
    const AppLocalizations* t = AppLocalizations::of(parent ? parent : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 12);
    column->setSpacing(0);
    column->addWidget(sheetTitle(t ? t->muteNotifications() : QString(), this));
    // In the order of kMuteDurations: 1 hour, 8 hours, 2 days, forever.
    const QStringList texts = t
        ? QStringList{t->muteFor1Hour(), t->muteFor8Hours(), t->muteFor2Days(), t->muteForever()}
        : QStringList{"", "", "", ""};
    // `texts` is read by the index of kMuteDurations, so a duration added there needs a text at
    // the same place, or texts[i] runs past the list.
    for (int i = 0; i < int(kMuteDurations.size()); ++i) {
        const auto minutes = kMuteDurations[size_t(i)];
        auto* row = new SheetRow(minutes ? ChatGlyphs::schedule : ChatGlyphs::volumeOff, texts[i], false, this);
        // An entry of 60 minutes is named "mute60"; the entry without minutes takes the forever
        // name and icon.
        row->setObjectName(minutes ? QStringLiteral("mute%1").arg(*minutes) : QStringLiteral("muteForever"));
        connect(row, &SheetRow::clicked, this, [onChosen, minutes] {
            if (onChosen)
                onChosen(minutes);
        });
        column->addWidget(row);
    }
}

}  // namespace zorva
