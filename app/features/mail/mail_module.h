#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// The mailbox; post-login navigation asks it whether the user has one.
class MailModule final : public FeatureModule {
public:
    QCoro::Task<> registerServices(ModuleContext& context) override;
};

}  // namespace zorva
