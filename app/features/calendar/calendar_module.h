#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// The calendar of the signed-in account: the local store over "calendar_events_local", the
// calendar and task server calls, the repository and the replay of its outbox records. A sign-out
// empties the store and the calendar's list cache, so the next account on this machine sees none
// of the previous account's events. Its page is the calendar at "/dashboard/calendar".
class CalendarModule final : public FeatureModule {
public:
    void registerAccountServices(ModuleContext& context) override;
    void addAccountSteps(AccountSteps& steps, ServiceLocator& locator) override;
    void registerRoutes(AppRouter& router, RouteContext& context) override;
};

}  // namespace zorva
