#pragma once

#include <QLoggingCategory>

namespace zorva {

// "[mesh-call-history]" and the call history's stores, zorva.callhistory
Q_DECLARE_LOGGING_CATEGORY(lcCallHistory)

}  // namespace zorva
