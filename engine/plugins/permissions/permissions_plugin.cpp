/*
 * Registers a permissions plugin that answers both calls with Granted at once, keeping no state
 * and showing no prompt, so code written around permission checks runs on unchanged.
 */
#include "engine/plugins/permissions/permissions_plugin.h"

#include <memory>

namespace zorva::engine {

namespace {

class DesktopPermissions final : public PermissionsPlugin {
public:
    PermissionStatus status(Permission) const override { return PermissionStatus::Granted; }
    PermissionStatus request(Permission) override { return PermissionStatus::Granted; }
};

}  // namespace

void registerPermissionsPlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<DesktopPermissions>());
}

}  // namespace zorva::engine
