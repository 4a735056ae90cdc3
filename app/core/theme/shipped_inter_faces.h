#pragma once

#include <QList>
#include <QStringList>

namespace zorva {

// The shipped Inter faces (resource paths) to register when the system's font database already has
// Inter in `systemWeights`: the faces of the other weights. The database draws a family from the
// system's files before faces registered from memory, so a shipped face of a weight the system has
// would never be drawn, and registering it reads all of it (about 270 KB a face).
QStringList shippedInterFacesToRegister(const QList<int>& systemWeights);

}  // namespace zorva
