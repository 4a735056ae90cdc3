#pragma once

#include <QString>

// Words the server's assistant writes into an event's description in Russian, whatever the
// reader's language; the calendar recognises them and never shows them as they are.
namespace zorva::calendar_words {

// Before the event's place: the card shows the place without it.
inline const QString kPlaceLabel = QStringLiteral("Место: ");

}  // namespace zorva::calendar_words
