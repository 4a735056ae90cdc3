#pragma once

namespace zorva {

namespace engine {
class PluginRegistry;
}

class AppRouter;
class ServiceLocator;

// Gives every route whose feature exists its real screen: one call per feature, each of which
// calls AppRouter::setPageFactory for its routes (and the desktop shell setShellFactory). Runs once,
// before the router starts. Routes left out show a plain page naming their screen.
void registerScreens(AppRouter& router, ServiceLocator& locator, engine::PluginRegistry* plugins);

}  // namespace zorva
