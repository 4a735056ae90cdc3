/*
 * Registers a share sheet for desktops that have none: both calls ignore what they are given and
 * return the result of fail with a fixed reason, so callers meet an ordinary refusal.
 */
#include "engine/plugins/share_sheet/share_sheet_plugin.h"

#include "engine/plugins/plugin_failure.h"

#include <memory>

namespace zorva::engine {

namespace {

class DesktopShareSheet final : public ShareSheetPlugin {
public:
    bool shareText(const QString&, const QString&, const QRect&, QString* error) override
    {
        return fail(error, QStringLiteral("no share sheet on this desktop"));
    }
    bool shareFiles(const QStringList&, const QString&, const QRect&, QString* error) override
    {
        return fail(error, QStringLiteral("no share sheet on this desktop"));
    }
};

}  // namespace

void registerShareSheetPlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<DesktopShareSheet>());
}

}  // namespace zorva::engine
