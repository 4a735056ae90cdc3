#pragma once

#include <QLoggingCategory>

namespace zorva {

// The "[Socket]" lines of the realtime connection ("zorva.socket" in QT_LOGGING_RULES). They name
// events, reasons and ids, never a token, an auth object or a message's content.
Q_DECLARE_LOGGING_CATEGORY(lcSocket)

}  // namespace zorva
