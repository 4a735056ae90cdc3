#pragma once

#include <QString>

namespace zorva {

// A random (version 4) UUID in its 36-character lower-case form, without braces.
QString newUuidV4();

}  // namespace zorva
