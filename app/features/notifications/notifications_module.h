#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// Notifications of other applications: the bridge to the native listener (absent on the desktop),
// the store of recent ones and the access check.
class NotificationsModule final : public FeatureModule {
public:
    QCoro::Task<> registerServices(ModuleContext& context) override;
};

}  // namespace zorva
