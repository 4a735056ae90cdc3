#pragma once

#include "app/core/di/feature_module.h"
// The calendar settles its conflicts in the notes' dialog.
#include "app/features/notes/presentation/conflict_resolution_dialog.h"

namespace zorva {

// Offline-first notes: the account's note store, repository and replay handler, and the notes page.
class NotesModule final : public FeatureModule {
public:
    void registerAccountServices(ModuleContext& context) override;
    void addAccountSteps(AccountSteps& steps, ServiceLocator& locator) override;
    void registerRoutes(AppRouter& router, RouteContext& context) override;
};

}  // namespace zorva
