#pragma once

#include <QLoggingCategory>

namespace zorva {

Q_DECLARE_LOGGING_CATEGORY(lcShare)  // "[shareText]", "[shareFiles]"  zorva.share

}  // namespace zorva
