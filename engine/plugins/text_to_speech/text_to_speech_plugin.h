#pragma once

#include "engine/plugin_registry.h"

#include <memory>

namespace zorva::engine {

// Text-to-speech. Registered because the program ships it; the desktop app never calls it, so it has
// no operations.
class TextToSpeechPlugin : public Plugin {
public:
    static constexpr const char* kRegistrarName = "text_to_speech";
};

inline void registerTextToSpeechPlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<TextToSpeechPlugin>());
}

}  // namespace zorva::engine
