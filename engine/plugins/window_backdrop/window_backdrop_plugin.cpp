/*
 * Refuses every backdrop request with one fixed reason, whatever effect, tint or darkness is asked
 * for. It keeps no state, and initialize fails in the same way, so a caller can learn this before
 * choosing an effect.
 */
#include "engine/plugins/window_backdrop/window_backdrop_plugin.h"

#include "engine/plugins/plugin_failure.h"

#include <memory>

namespace zorva::engine {

namespace {

class DesktopWindowBackdrop final : public WindowBackdropPlugin {
public:
    bool initialize(QString* error) override { return fail(error, unsupported()); }
    bool setEffect(BackdropEffect, const QColor&, bool, QString* error) override { return fail(error, unsupported()); }

private:
    static QString unsupported() { return QStringLiteral("window backdrop effects are not available on this system"); }
};

}  // namespace

void registerWindowBackdropPlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<DesktopWindowBackdrop>());
}

}  // namespace zorva::engine
