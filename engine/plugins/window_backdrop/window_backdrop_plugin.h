#pragma once

#include "engine/plugin_registry.h"

#include <QColor>
#include <QString>

namespace zorva::engine {

enum class BackdropEffect { Disabled, Solid, Transparent, Acrylic, Mica, Tabbed };

// Translucent window backgrounds of the system (Mica, Acrylic). Where the system has none the
// calls answer false with a reason, and the window keeps an opaque background.
class WindowBackdropPlugin : public Plugin {
public:
    static constexpr const char* kRegistrarName = "window_backdrop";

    virtual bool initialize(QString* error = nullptr) = 0;
    virtual bool setEffect(BackdropEffect effect, const QColor& tint, bool dark, QString* error = nullptr) = 0;
};

void registerWindowBackdropPlugin(PluginRegistrar* registrar);

}  // namespace zorva::engine
