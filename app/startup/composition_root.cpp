#include "app/startup/composition_root.h"

#include "app/core/di/account_steps.h"
#include "app/core/di/service_locator.h"
#include "app/core/services/outbox_replay_service.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/secure/secure_storage_desktop.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/features/messenger/data/hive_favorites_migration_service.h"
#include "app/startup/core_module.h"
#include "app/startup/zorva_id_app.h"
#include "engine/app_entry.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/secure_storage/secure_storage_plugin.h"

namespace zorva {

// The factories the module list names, each defined in its module's .cpp.
#define ZORVA_MODULE(Class) std::unique_ptr<FeatureModule> make##Class();
#include "app/startup/feature_modules.inc"
#undef ZORVA_MODULE

namespace {

void closeAccountScope(ServiceLocator& locator)
{
    if (locator.scopeName() != QLatin1String(kAccountScope))
        return;
    // The outbox's replay handlers are the account's services: they go with it.
    if (locator.isRegistered<OutboxReplayService>())
        locator.ref<OutboxReplayService>().clearHandlers();
    locator.popScope();
}

// The account's services of every module, in a new scope over the root; one left open by an
// account before closes first, so nothing of it reaches this one.
void openAccountScope(ModuleContext& context)
{
    closeAccountScope(context.locator);
    context.locator.pushScope(QString::fromLatin1(kAccountScope));
    for (const std::unique_ptr<FeatureModule>& module : appModules())
        module->registerAccountServices(context);
}

// Whether start-up restores a session: an access token is stored.
QCoro::Task<bool> hasStoredSession(ServiceLocator& locator)
{
    if (!locator.isRegistered<SecureStorageService>())
        co_return false;
    const std::optional<QString> token = co_await locator.ref<SecureStorageService>().getAccessToken();
    co_return token && !token->isEmpty();
}

}  // namespace

std::vector<std::unique_ptr<FeatureModule>> appModules()
{
    std::vector<std::unique_ptr<FeatureModule>> modules;
    modules.push_back(std::make_unique<CoreModule>());
#define ZORVA_MODULE(Class) modules.push_back(make##Class());
#include "app/startup/feature_modules.inc"
#undef ZORVA_MODULE
    return modules;
}

QCoro::Task<> setupStorage(engine::AppContext& context, std::shared_ptr<BoxStore> boxes)
{
    ServiceLocator& locator = sl();
    if (locator.isRegistered<SecureStorage>())
        co_return;
    if (!boxes)
        boxes = std::make_shared<BoxStore>();
    boxes->useApplicationSupportDirectory();
    // Opened on workers while the secure store waits for the credential store, so the modules find
    // them open.
    QList<std::pair<QString, BoxOptions>> declared;
    for (const std::unique_ptr<FeatureModule>& module : appModules())
        for (const FeatureModule::DeclaredBox& box : module->boxes())
            declared.append({box.name, box.options});
    boxes->prefetch(declared);
    locator.registerSingleton<BoxStore>(boxes);
    engine::SecureStoragePlugin* plugin =
        context.plugins ? context.plugins->get<engine::SecureStoragePlugin>() : nullptr;
    auto secure = std::make_shared<SecureStorageDesktop>(*boxes, plugin, Clock::system());
    co_await secure->initialize();
    locator.registerSingleton<SecureStorage>(secure);
}

QCoro::Task<> setupDependencies(engine::AppContext& context, DesktopServices* desktop, AppRouter* router)
{
    ServiceLocator& locator = sl();
    co_await setupStorage(context);
    const std::vector<std::unique_ptr<FeatureModule>> modules = appModules();

    // What signing in and out does, from every module; the account repository and state holder
    // read it when they are made. A sign-in opens the account scope once the account is known;
    // closing it is the sign-out's last step, and no account's services exist until the next one.
    auto steps = std::make_shared<AccountSteps>();
    for (const std::unique_ptr<FeatureModule>& module : modules)
        module->addAccountSteps(*steps, locator);
    auto modulesContext =
        std::make_shared<ModuleContext>(ModuleContext{locator, context, Clock::system(), desktop, router});
    steps->cleanup.openAccount = [modulesContext]() -> QCoro::Task<> {
        openAccountScope(*modulesContext);
        // What start-up runs for a stored session, a sign-in runs for its account.
        ServiceLocator& scope = modulesContext->locator;
        if (scope.isRegistered<HiveFavoritesMigrationService>())
            startDetached(scope.ref<HiveFavoritesMigrationService>().runOnce(),
                          QStringLiteral("[HiveFavoritesMigration]"));
        co_return;
    };
    steps->cleanup.closeAccount = [modulesContext]() -> QCoro::Task<> {
        closeAccountScope(modulesContext->locator);
        co_return;
    };
    locator.registerSingleton<AccountSteps>(steps);

    BoxStore& boxes = locator.ref<BoxStore>();
    for (const std::unique_ptr<FeatureModule>& module : modules) {
        for (const FeatureModule::DeclaredBox& box : module->boxes())
            if (box.openedAtStart)
                boxes.openBox(box.name, box.options);
        co_await module->registerServices(*modulesContext);
    }
    // A session kept from the last run is signed in already.
    if (co_await hasStoredSession(locator))
        openAccountScope(*modulesContext);
    for (const std::unique_ptr<FeatureModule>& module : modules)
        co_await module->start(*modulesContext);
}

void registerScreens(AppRouter& router, ServiceLocator& locator, engine::PluginRegistry* plugins)
{
    RouteContext context{locator, plugins, Clock::system(), {}};
    context.rootHolderOf = [](const QWidget* view, std::type_index type, const RouteContext::Make& make,
                              RouteContext::Close close) -> std::shared_ptr<void> {
        ZorvaIdApp* root = ZorvaIdApp::of(view);
        if (!root)
            throw std::logic_error("a screen that shares the root view's state holders was built outside it");
        return root->stateHolder(type, make, close);
    };
    context.setLocale = [](const QWidget* view, const QString& code) { ZorvaIdApp::setLocale(view, code); };
    context.setThemeMode = [](const QWidget* view, ThemeMode mode) { ZorvaIdApp::setThemeMode(view, mode); };
    for (const std::unique_ptr<FeatureModule>& module : appModules())
        module->registerRoutes(router, context);
}

}  // namespace zorva
