#pragma once

#include "app/core/di/feature_module.h"

#include <QCoroTask>

#include <memory>
#include <vector>

namespace zorva {

namespace engine {
struct AppContext;
class PluginRegistry;
}  // namespace engine

class AppRouter;
class BoxStore;
class DesktopServices;
class ServiceLocator;

// The composition root: the app's feature modules in their installation order, core services
// first. Every registration, route, box and sign-out step of a feature comes from its module.
// To add a feature, write its module (app/features/<feature>/<feature>_module.{h,cpp}, see
// FeatureModule) and add one line for it to appModules().
std::vector<std::unique_ptr<FeatureModule>> appModules();

// The name of the locator's scope that holds the signed-in account's services.
inline constexpr const char* kAccountScope = "account";

// First step of start-up's storage: the box store at the application-support directory (every
// module's boxes prefetched on workers) and the secure store over the credential-store plugin of
// `context` (its fallback when there is none), initialised and registered in the locator `sl` as `BoxStore`
// and `SecureStorage`. Start-up awaits it before anything touches a box; setupDependencies runs it
// first when start-up has not. An error (the directory cannot be made) reaches the caller.
// `boxes`, when given, is the store to use (start-up hands it to the window set-up first).
QCoro::Task<> setupStorage(engine::AppContext& context, std::shared_ptr<BoxStore> boxes = {});

// Fills the service locator once at start-up: the storage step, then for each module in order the
// boxes it opens at start and its services (each awaited step complete before the next), then,
// when a session is stored, the account scope with each module's account services, then each
// module's start step. An error of
// any awaited step ends it with that error; the registrations made before it stay. `context` (the
// engine's entry-point context) brings the plugins; it must outlive the registered services.
// `desktop`, when given, is the window, tray and notification set-up start-up made before the
// registry; it is registered without being owned and must outlive the registered services too.
// `router`, when given, is the app's one router, which the verification launcher pushes its page on
// (without it, as in tests, no launcher is registered).
//
// The account scope opens at every sign-in, once the tokens and the user id are stored (before
// anything of the signed-in app starts), and closes as the last step of every sign-out, after the
// modules' sign-out steps, which destroys the account's services once nothing holds them any more.
// Between a sign-out and the next sign-in no account service can be looked up; the next account's
// are made again on first use.
QCoro::Task<> setupDependencies(engine::AppContext& context, DesktopServices* desktop = nullptr,
                                AppRouter* router = nullptr);

// Gives every route whose feature exists its real screen, from each module in order, and names
// what every shell provides to its screens. Runs once, before the router starts. Routes left out
// show a plain page naming their screen. The root view's state holders are looked up through the
// root view above the router's view.
void registerScreens(AppRouter& router, ServiceLocator& locator, engine::PluginRegistry* plugins);

}  // namespace zorva
