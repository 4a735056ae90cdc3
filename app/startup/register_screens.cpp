#include "app/startup/register_screens.h"

#include "app/core/di/service_locator.h"
#include "app/core/router/app_router.h"

namespace zorva {

void registerScreens(AppRouter& router, ServiceLocator& locator)
{
    // One line per feature, for example: registerAuthScreens(router, locator);
    (void)router;
    (void)locator;
}

}  // namespace zorva
