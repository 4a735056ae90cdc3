/*
 * Turns incoming links into router navigation: initialize() feeds the start-up link to handle(),
 * then connects the signal for later ones; links without a translation are dropped.
 */
#include "app/core/url_scheme/url_scheme_handler.h"

#include "app/core/router/app_router.h"
#include "app/core/url_scheme/url_scheme_paths.h"
#include "engine/plugins/deep_links/deep_links_plugin.h"

namespace zorva {

UrlSchemeHandler::UrlSchemeHandler(engine::DeepLinksPlugin* receiver, AppRouter& router, QObject* parent)
    : QObject(parent), receiver_(receiver), router_(router)
{
}

QCoro::Task<> UrlSchemeHandler::initialize()
{
    if (initialized_ || !receiver_)
        co_return;
    // Set before any link is handled, so a repeated call cannot connect the signal twice.
    initialized_ = true;
    const QString initial = receiver_->initialLink();
    if (!initial.isEmpty())
        handle(initial);
    connect(receiver_, &engine::DeepLinksPlugin::linkReceived, this, &UrlSchemeHandler::handle);
}

void UrlSchemeHandler::handle(const QString& link)
{
    if (const std::optional<QString> location = UrlSchemePaths::translate(link))
        router_.go(*location);
}

}  // namespace zorva
