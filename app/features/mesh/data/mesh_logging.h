#pragma once

#include <QLoggingCategory>

namespace zorva {

Q_DECLARE_LOGGING_CATEGORY(lcMesh)      // "[mesh]"       zorva.mesh
Q_DECLARE_LOGGING_CATEGORY(lcMeshBoot)  // "[mesh-boot]"  zorva.mesh.boot

}  // namespace zorva
