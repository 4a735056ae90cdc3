#include "app/core/di/setup_dependencies.h"

#include "app/core/di/service_locator.h"

namespace zorva {

QCoro::Task<> setupDependencies()
{
    co_return;
}

}  // namespace zorva
