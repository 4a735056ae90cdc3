#pragma once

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

}  // namespace zorva
