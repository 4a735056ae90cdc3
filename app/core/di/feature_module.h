#pragma once

#include "app/core/di/service_locator.h"
#include "app/core/storage/box/box.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <typeindex>
#include <utility>

class QWidget;

namespace zorva {

namespace engine {
struct AppContext;
class PluginRegistry;
}  // namespace engine

class AppRouter;
class Clock;
enum class ThemeMode;
class DesktopServices;
struct AccountSteps;

// What a module installs its services with: the process's locator, the engine's context (its
// plugins), the one clock, and what start-up made before the registry (the desktop set-up, the
// router; either may be absent, as in tests). Everything here outlives the registered services.
struct ModuleContext {
    ServiceLocator& locator;
    engine::AppContext& app;
    Clock& clock;
    DesktopServices* desktop = nullptr;
    AppRouter* router = nullptr;
};

// What a module builds its screens with.
struct RouteContext {
    using Make = std::function<std::shared_ptr<void>()>;
    using Close = void (*)(void*);

    ServiceLocator& locator;
    engine::PluginRegistry* plugins = nullptr;
    // What the screens time their waits and stamps with; it outlives them.
    Clock& clock;
    // The root view's one instance of a state holder, for the view tree `view` lies in: made by
    // `make` at the first lookup, closed with `close` (when set) when the root view goes.
    std::function<std::shared_ptr<void>(const QWidget* view, std::type_index type, const Make& make, Close close)>
        rootHolderOf;
    // Switch the language or the theme of the root view above `context` at once; they store
    // nothing. Unset where no root view exists (tests).
    std::function<void(const QWidget* context, const QString& languageCode)> setLocale;
    std::function<void(const QWidget* context, ThemeMode mode)> setThemeMode;

    // The root view's instance of T (account, profile, sessions), asked from the locator once.
    template <typename T> std::shared_ptr<T> rootHolder(const QWidget* view) const
    {
        ServiceLocator* services = &locator;
        Close close = nullptr;
        if constexpr (requires(T & holder) { holder.close(); })
            close = [](void* holder) { static_cast<T*>(holder)->close(); };
        return std::static_pointer_cast<T>(rootHolderOf(
            view, std::type_index(typeid(T)), [services] { return std::shared_ptr<void>(services->get<T>()); }, close));
    }
};

// One feature's part of the app: everything the feature owns, installed by the composition root
// in app/startup in its fixed order. Each step may be left out. A module keeps no state: the
// composition root may make it again for each step (the account's registrations run once per
// signed-in account).
//
// Adding a feature: write app/features/<feature>/ with its CMakeLists.txt and its module
// (<feature>_module.{h,cpp}: a class derived from this one, and ZORVA_FEATURE_MODULE(Class) in the
// .cpp), and add the line ZORVA_MODULE(Class) to app/startup/feature_modules.inc where it belongs in
// the install order. The build picks up the folder by itself.
class FeatureModule {
public:
    // A box the module's services open, with the options their opener uses. Every declared box is
    // prefetched on workers while the secure store waits for the credential store. A box marked
    // `openedAtStart` is opened by the composition root right before the module registers (services
    // that are made on first use reach it synchronously by name); its failure ends the set-up.
    struct DeclaredBox {
        QString name;
        BoxOptions options;
        bool openedAtStart = false;
    };

    virtual ~FeatureModule() = default;

    virtual QList<DeclaredBox> boxes() const { return {}; }
    // The services that live for the whole run, registered once at start-up; a service that needs
    // an asynchronous opening step is made and awaited here.
    virtual QCoro::Task<> registerServices(ModuleContext&) { co_return; }
    // The services of the signed-in account, registered in the account scope each time it opens (at
    // sign-in, or at start-up when a session is stored; the locator's current scope then); closing
    // the scope at sign-out destroys them.
    virtual void registerAccountServices(ModuleContext&) {}
    // Work that needs every module's services, after all of them are registered (the account's too
    // when a stored session opened the account scope at start-up; otherwise none are yet).
    virtual QCoro::Task<> start(ModuleContext&) { co_return; }
    // The module's steps of sign-in and sign-out, each looked up when it runs.
    virtual void addAccountSteps(AccountSteps&, ServiceLocator&) {}
    // The module's screens: page factories and what the shell provides; once, before the router
    // starts.
    virtual void registerRoutes(AppRouter&, RouteContext&) {}
};

}  // namespace zorva

// Defines make<Class>(), the factory the composition root's module list calls; written once in the
// module's .cpp, inside namespace zorva, so the root needs no header of the feature.
#define ZORVA_FEATURE_MODULE(Class)                                                                                    \
    std::unique_ptr<FeatureModule> make##Class() { return std::make_unique<Class>(); }
