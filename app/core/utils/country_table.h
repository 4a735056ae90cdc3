#pragma once

#include <QString>

#include <array>
#include <optional>

namespace zorva {

// One country of the profile's country list: ISO 3166-1 alpha-2 code (upper case) and its names.
struct CountryData {
    const char* code;
    const char* englishName;  // UTF-8
    const char* russianName;  // UTF-8

    // The Russian name for the language code "ru" exactly, else the English name.
    QString name(const QString& languageCode) const;
};

inline constexpr std::size_t kCountryCount = 196;

// Every country, in the order the profile editor lists them.
const std::array<CountryData, kCountryCount>& countryTable();

// The name of the country with `code` (any letter case) in the given language; a code that is not
// in the table comes back exactly as given, and no code gives none.
std::optional<QString> countryName(const std::optional<QString>& code, const QString& languageCode);

}  // namespace zorva
