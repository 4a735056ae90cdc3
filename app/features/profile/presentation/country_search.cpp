/*
 * Filters the country table in one pass and returns pointers to its rows, not copies.
 */
#include "app/features/profile/presentation/country_search.h"

namespace zorva {

QList<const CountryData*> countriesMatching(const QString& searchText)
{
    const QString query = searchText.toLower();
    QList<const CountryData*> rows;
    for (const CountryData& country : countryTable()) {
        // Typing "de" finds the code DE as well as names with those letters anywhere inside.
        if (query.isEmpty() || QString::fromUtf8(country.englishName).toLower().contains(query)
            || QString::fromUtf8(country.russianName).toLower().contains(query)
            || QString::fromLatin1(country.code).toLower().contains(query))
            rows.append(&country);
    }
    return rows;
}

}  // namespace zorva
