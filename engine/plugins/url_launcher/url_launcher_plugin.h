#pragma once

#include "engine/plugin_registry.h"

#include <QUrl>

namespace zorva::engine {

// Opens a URL with the user's default application (browser, mail program, file viewer).
class UrlLauncherPlugin : public Plugin {
public:
    static constexpr const char* kRegistrarName = "url_launcher";

    // Whether `url` is something the system could open: an absolute, valid URL.
    virtual bool canLaunch(const QUrl& url) const = 0;
    // False when the URL is not launchable or no application took it.
    virtual bool launch(const QUrl& url) = 0;
};

void registerUrlLauncherPlugin(PluginRegistrar* registrar);

}  // namespace zorva::engine
