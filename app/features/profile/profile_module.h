#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// The profile: its server call and state holder, and the presence heartbeat.
class ProfileModule final : public FeatureModule {
public:
    QCoro::Task<> registerServices(ModuleContext& context) override;
};

}  // namespace zorva
