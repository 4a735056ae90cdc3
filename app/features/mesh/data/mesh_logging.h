#pragma once

#include <QLoggingCategory>

namespace zorva {

Q_DECLARE_LOGGING_CATEGORY(lcMesh)           // "[mesh]"           zorva.mesh
Q_DECLARE_LOGGING_CATEGORY(lcMeshBoot)       // "[mesh-boot]"      zorva.mesh.boot
Q_DECLARE_LOGGING_CATEGORY(lcMeshSend)       // "[mesh-send]"      zorva.mesh.send
Q_DECLARE_LOGGING_CATEGORY(lcMeshFrame)      // "[mesh-frame]"     zorva.mesh.frame
Q_DECLARE_LOGGING_CATEGORY(lcMeshHandshake)  // "[mesh-handshake]" zorva.mesh.handshake

}  // namespace zorva
