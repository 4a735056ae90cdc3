#pragma once

#include "l10n/app_localizations.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

namespace zorva {

// Raised by lookupAppLocalizations for a language the table does not have. Callers that follow
// resolveAppLanguage never meet it: that resolution only yields supported codes.
class UnsupportedLocaleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The language code of a locale name such as "pt_BR", "zh-Hant-TW" or "in_ID": lower case,
// without region or script, with retired ISO 639 codes replaced by their current ones
// ("in" -> "id", "iw" -> "he", "ji" -> "yi", "jw" -> "jv", "mo" -> "ro").
QString appLanguageCodeOf(QStringView localeName);

// True when the locale's language (region and script ignored) is one of the table's languages.
bool isSupportedAppLocale(QStringView localeName);
bool isSupportedAppLocale(const QLocale& locale);

// The direction the interface runs in for a supported language: right to left for Arabic, Urdu
// and Persian, left to right for every other language.
Qt::LayoutDirection appLayoutDirectionOf(QStringView languageCode);

// A new table for the locale's language; its localeName() is the bare language code. Throws
// UnsupportedLocaleError for any other language.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(QStringView localeName);
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale);

// The language the interface shows: the chosen locale when there is one (the user's stored
// choice), otherwise the first of the system's preferred languages that the table supports;
// when nothing qualifies, the first supported language, Russian. Never fails.
QString resolveAppLanguage(const std::optional<QString>& chosen, const QStringList& systemPreferred);

}  // namespace zorva
