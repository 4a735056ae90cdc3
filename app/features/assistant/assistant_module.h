#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// The assistant: the boxes of its draft and its instructions, and the analyst's realtime events.
class AssistantModule final : public FeatureModule {
public:
    QList<DeclaredBox> boxes() const override;
    void registerAccountServices(ModuleContext& context) override;
};

}  // namespace zorva
