#pragma once

#include "engine/plugin_registry.h"

#include <memory>

namespace zorva::engine {

// Cloud-services (push) initialisation. Registered because the program ships it; the desktop app never calls it, so it
// has no operations.
class FirebaseCorePlugin : public Plugin {
public:
    static constexpr const char* kRegistrarName = "firebase_core";
};

inline void registerFirebaseCorePlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<FirebaseCorePlugin>());
}

}  // namespace zorva::engine
