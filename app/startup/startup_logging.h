#pragma once

#include <QLoggingCategory>

namespace zorva {

Q_DECLARE_LOGGING_CATEGORY(lcStartup)        // "[startup]" step timings, off unless asked for  zorva.startup
Q_DECLARE_LOGGING_CATEGORY(lcMain)           // "[main]" and the application's own lines       zorva.main
Q_DECLARE_LOGGING_CATEGORY(lcCallKit)        // "[CallKit]"                                     zorva.callkit
Q_DECLARE_LOGGING_CATEGORY(lcMeshGroupCall)  // "[mesh-gc]"                                     zorva.mesh.groupcall

}  // namespace zorva
