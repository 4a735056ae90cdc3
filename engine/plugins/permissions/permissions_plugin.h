#pragma once

#include "engine/plugin_registry.h"

namespace zorva::engine {

enum class Permission { Camera, Microphone, Notification, Storage, Photos, Location, Bluetooth, Contacts };
enum class PermissionStatus { Denied, Granted, Restricted, Limited, PermanentlyDenied };

// Run-time permissions of phones. The desktop asks nobody: every permission is granted.
class PermissionsPlugin : public Plugin {
public:
    static constexpr const char* kRegistrarName = "permissions";

    virtual PermissionStatus status(Permission permission) const = 0;
    virtual PermissionStatus request(Permission permission) = 0;
};

void registerPermissionsPlugin(PluginRegistrar* registrar);

}  // namespace zorva::engine
