#include "app/features/mesh/data/mesh_messaging_service.h"

namespace zorva {

void MeshMessagingService::start(const QString& serviceName)
{
    if (disposed_)
        return;
    serviceName_ = serviceName;
    running_ = true;
}

void MeshMessagingService::dispose()
{
    running_ = false;
    disposed_ = true;
}

}  // namespace zorva
