#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// The assistant: the boxes of its draft and its instructions.
class AssistantModule final : public FeatureModule {
public:
    QList<DeclaredBox> boxes() const override;
};

}  // namespace zorva
