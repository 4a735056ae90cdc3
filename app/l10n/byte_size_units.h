#pragma once

#include "app/core/utils/reader_numbers.h"
#include "app/l10n/app_localizations.h"

#include <QString>

namespace zorva {

// The unit names a data size is written with, in the reader's language ("KB", "КБ", "ك.ب").
struct ByteSizeUnits {
    QString bytes;
    QString kilobytes;
    QString megabytes;
};

inline ByteSizeUnits byteSizeUnits(const AppLocalizations& t)
{
    return {t.sizeUnitBytes(), t.sizeUnitKilobytes(), t.sizeUnitMegabytes()};
}

// A document's size as its card shows it: whole KB below 1024 KB, else MB with one decimal
// (1,536 bytes: "2 KB"; 1,048,575: "1024 KB"; 1,048,576: "1.0 MB"), in the digits and decimal sign of
// the app language `languageCode`.
inline QString documentSizeText(qint64 bytes, const ByteSizeUnits& units, const QString& languageCode)
{
    const double k = double(bytes) / 1024.0;
    const QLocale numbers = readerLocale(languageCode);
    if (k < 1024)
        return numbers.toString(qRound64(k)) + QLatin1Char(' ') + units.kilobytes;
    return numbers.toString(k / 1024.0, 'f', 1) + QLatin1Char(' ') + units.megabytes;
}

}  // namespace zorva
