#pragma once

#include <QString>

#include <array>

namespace zorva::engine {

class PluginRegistrar;
class PluginRegistry;

using PluginRegistrationEntry = void (*)(PluginRegistrar* registrar);

struct PluginEntry {
    const char* registrarName;
    PluginRegistrationEntry registerWith;
};

// Every plugin the program ships, in registration order.
const std::array<PluginEntry, 22>& shippedPlugins();

// Attaches every shipped plugin to `registry`, in order, once per engine.
void registerAllPlugins(PluginRegistry& registry);

}  // namespace zorva::engine
