#pragma once

#include <QCoroTask>

#include <memory>

namespace zorva {

namespace engine {
struct AppContext;
}

class AppRouter;
class BoxStore;
class DesktopServices;

// The composition root: the one place that builds the app's stores, services and clients and
// registers them in the service locator `sl`. Classes take what they use by constructor; only
// this file (and tests' own set-ups) registers anything.

// First step of start-up's storage: the box store at the application-support directory and the
// secure store over the credential-store plugin of `context` (its fallback when there is none),
// initialised and registered as `BoxStore` and `SecureStorage`. Start-up awaits it before anything
// touches a box; setupDependencies runs it first when start-up has not. An error (the directory
// cannot be made) reaches the caller.
// `boxes`, when given, is the store to use (start-up hands it to the window set-up first).
QCoro::Task<> setupStorage(engine::AppContext& context, std::shared_ptr<BoxStore> boxes = {});

// Fills the service locator once at start-up, in a fixed order: services that need an
// asynchronous opening step are created and initialised here (each awaited before the next
// step); everything else is registered as a lazy singleton or a factory. An error of any awaited
// step ends it with that error; the registrations made before it stay. `context` (the engine's
// entry-point context) brings the plugins; it must outlive the registered services. `desktop`,
// when given, is the window, tray and notification set-up start-up made before the registry; it is
// registered without being owned and must outlive the registered services too. `router`, when
// given, is the app's one router, which the verification launcher pushes its page on (without it,
// as in tests, no launcher is registered).
QCoro::Task<> setupDependencies(engine::AppContext& context, DesktopServices* desktop = nullptr,
                                AppRouter* router = nullptr);

}  // namespace zorva
