#pragma once

#include "engine/plugin_registry.h"

#include <memory>

namespace zorva::engine {

// Local (biometric) authentication. Registered because the program ships it; the app's desktop
// biometric service answers without it, so it has no operations.
class LocalAuthPlugin : public Plugin {
public:
    static constexpr const char* kRegistrarName = "local_auth";
};

inline void registerLocalAuthPlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<LocalAuthPlugin>());
}

}  // namespace zorva::engine
