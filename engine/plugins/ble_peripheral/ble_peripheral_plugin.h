#pragma once

#include "engine/plugin_registry.h"

#include <memory>

namespace zorva::engine {

// Bluetooth LE peripheral. Registered because the program ships it; the desktop app never calls it, so it has
// no operations.
class BlePeripheralPlugin : public Plugin {
public:
    static constexpr const char* kRegistrarName = "ble_peripheral";
};

inline void registerBlePeripheralPlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<BlePeripheralPlugin>());
}

}  // namespace zorva::engine
