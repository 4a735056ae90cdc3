#include "app/core/utils/uuid.h"

#include <QUuid>

namespace zorva {

QString newUuidV4()
{
    // QUuid::createUuid draws from the system's random source and sets version 4.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

}  // namespace zorva
