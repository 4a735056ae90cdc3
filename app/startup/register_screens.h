#pragma once

class QWidget;

namespace zorva {

namespace engine {
class PluginRegistry;
}

class AppRouter;
class ServiceLocator;

// Gives every route whose feature exists its real screen: one call per feature, each of which
// calls AppRouter::setPageFactory for its routes, and names what every shell provides to its
// screens. Runs once, before the router starts. Routes left out show a plain page naming their
// screen.
void registerScreens(AppRouter& router, ServiceLocator& locator, engine::PluginRegistry* plugins);

// The signed-in frame, for AppRouter::setShellFactory: the desktop shell with the messenger's half
// attached (the connection after the first frame, the reconnect after a drop, the incoming-call
// sheet), on the messenger state holder of the shell's scope.
QWidget* makeSignedInShell(AppRouter& router, QWidget* content, ServiceLocator& locator);

}  // namespace zorva
