#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace zorva {

// Looks up one text of the current language by its localization key ("errorGeneral",
// "inviteSent", ...); `argument` fills the texts that take one parameter. Answers an empty text
// for a key it does not know.
using LocalizedTextLookup = std::function<QString(QStringView localizationKey, const QString& argument)>;

// The localization key behind a message key ("error.general" → "errorGeneral") or a known server
// sentence, or nothing when the message is neither.
std::optional<QStringView> localizationKeyForMessage(const QString& message);

// The localization key of a sentence the services are known to answer in English ("This username
// is already taken" → "convNicknameTaken"), or nothing for any other sentence, which a screen
// shows as it came.
std::optional<QStringView> localizationKeyForServerSentence(const QString& sentence);

// The text to show for a message key or a server message:
// "inviteSent:<x>" and "verificationError:<x>" give those texts with <x>; a known key gives its
// text, and so does a sentence the services are known to answer; anything else (another server
// sentence, an unknown dotted key) comes back unchanged.
QString resolveErrorMessage(const LocalizedTextLookup& texts, const QString& message);

// The same with the built-in English texts of the general keys, for a message shown where no
// localization is at hand; the localization layer passes its own table to the function above.
QString resolveErrorMessage(const QString& message);

}  // namespace zorva
