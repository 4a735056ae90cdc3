/*
 * Defines the logging category that the realtime code shares through its header.
 */
#include "app/core/realtime/socket_log.h"

namespace zorva {

Q_LOGGING_CATEGORY(lcSocket, "zorva.socket")

}  // namespace zorva
