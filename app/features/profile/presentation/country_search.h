#pragma once

#include "app/core/utils/country_table.h"

#include <QList>
#include <QString>

namespace zorva {

// The rows of the country table the country picker lists for a search text, in table order. The
// query is the text in lower case; an empty one lists every row, otherwise a row is listed when its
// English name, its Russian name or its code, each in lower case, contains the query.
QList<const CountryData*> countriesMatching(const QString& searchText);

}  // namespace zorva
