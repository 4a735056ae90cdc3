#pragma once

#include <QLoggingCategory>

namespace zorva {

Q_DECLARE_LOGGING_CATEGORY(lcRouter)    // "[router] ..."  zorva.router (debug off unless asked)
Q_DECLARE_LOGGING_CATEGORY(lcDeepLink)  // "Deep link ..." and "Initial link ..."  zorva.deeplink

}  // namespace zorva
