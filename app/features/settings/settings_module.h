#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// The settings hub and the chat wallpaper picker: screens only; what they change lives in the
// services of the core and of the other features.
class SettingsModule final : public FeatureModule {
public:
    void registerRoutes(AppRouter& router, RouteContext& context) override;
};

}  // namespace zorva
