/*
 * Opens the mesh's preference box and, when that fails, deletes its file and opens a fresh one.
 */
#include "app/features/mesh/data/mesh_prefs_service.h"

#include "app/core/storage/box/box_error.h"
#include "app/core/storage/box/box_store.h"
#include "app/features/mesh/data/mesh_logging.h"

namespace zorva {

void MeshPrefsService::init()
{
    const QString name = QString::fromLatin1(kBoxName);
    try {
        // box_ holds only an address, so the opened box must outlive its use here.
        box_ = &boxes_.openBox(name);
    } catch (const BoxError& error) {
        qCWarning(lcMesh).noquote() << "[mesh-boot] mesh_prefs could not be opened: " + error.message()
                + " — recreating";
        boxes_.deleteBoxFromDisk(name);
        box_ = &boxes_.openBox(name);
    }
}

}  // namespace zorva
