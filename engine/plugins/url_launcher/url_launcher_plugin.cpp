/*
 * Hands absolute, valid URLs to the desktop's default handler through QDesktopServices; anything
 * else is refused first, so launching the relative "docs/page" answers false without the system
 * being asked.
 */
#include "engine/plugins/url_launcher/url_launcher_plugin.h"

#include <QDesktopServices>

#include <memory>

namespace zorva::engine {

namespace {

class DesktopUrlLauncher final : public UrlLauncherPlugin {
public:
    bool canLaunch(const QUrl& url) const override { return url.isValid() && !url.isRelative(); }

    bool launch(const QUrl& url) override { return canLaunch(url) && QDesktopServices::openUrl(url); }
};

}  // namespace

void registerUrlLauncherPlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<DesktopUrlLauncher>());
}

}  // namespace zorva::engine
