#pragma once

#include "engine/plugin_registry.h"

#include <memory>

namespace zorva::engine {

// mDNS service discovery and advertising. Registered because the program ships it; the desktop app never calls it, so
// it has no operations.
class MdnsDiscoveryPlugin : public Plugin {
public:
    static constexpr const char* kRegistrarName = "mdns_discovery";
};

inline void registerMdnsDiscoveryPlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<MdnsDiscoveryPlugin>());
}

}  // namespace zorva::engine
