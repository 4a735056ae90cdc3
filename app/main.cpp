#include "app/main.h"

#include "app/core/api/token_provider.h"
#include "app/core/desktop/services/desktop_services.h"
#include "app/core/desktop/window/window_setup.h"
#include "app/core/desktop/window_actions.h"
#include "app/core/desktop_tray/desktop_tray_service.h"
#include "app/core/di/service_locator.h"
#include "app/core/notifications/desktop/desktop_notifications_service.h"
#include "app/core/router/app_router.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/presentation/messenger_bloc.h"
#include "app/features/messenger/presentation/shell/shell_messenger_link.h"
#include "app/startup/app_startup.h"
#include "engine/app_entry.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/window_manager/window_manager_plugin.h"

#include <QCoreApplication>
#include <QPointer>

#include <exception>

namespace zorva {

namespace {

QCoro::Task<> runStartup(AppStartup* startup, engine::AppContext* context)
{
    QPointer<AppStartup> guard(startup);
    try {
        co_await startup->run();
    } catch (const std::exception& e) {
        // The main window stays hidden; the error window says why and ends the program.
        showStartupError(QString::fromUtf8(e.what()));
        co_return;
    }
    // Frames were held back until the root view exists.
    if (guard && context->allowFirstFrame)
        context->allowFirstFrame();
}

// The signed-in frame with the messenger's half attached to it: the connection after the first
// frame, the reconnect after a drop and the incoming-call sheet. The frame is built long after the
// services are registered, so they are looked up here, not when the factory is set.
QWidget* makeSignedInShell(AppRouter& router, QWidget* content, ServiceLocator& locator)
{
    QWidget* shell = DesktopServices::makeShell(router, content);
    QPointer<AppRouter> guard(&router);
    new ShellMessengerLink(shell,
                           {locator.ref<MessengerBloc>(), locator.ref<MessengerRemoteDataSource>(),
                            locator.ref<SecureStorageService>(), locator.ref<TokenProvider>(),
                            [guard](const QString& location) {
                                if (guard)
                                    guard->push(location);
                            },
                            Clock::system()});
    return shell;
}

// The frameless window, the tray, desktop notifications and the signed-in frame.
void wireDesktop(AppStartup& startup, engine::AppContext& context)
{
    auto boxes = std::make_shared<BoxStore>();
    startup.hooks().boxes = boxes;
    auto* desktop = new DesktopServices(context.plugins, *boxes, Clock::system(), &startup);
    if (context.view && context.plugins)
        WindowScope::attach(context.view, context.plugins->get<engine::WindowManagerPlugin>());
    StartupHooks& hooks = startup.hooks();
    if (WindowSetup* window = desktop->windowSetup()) {
        hooks.initializeWindow = [window] { return window->initialize(); };
        hooks.attachWindowStateSaver = [window] { window->attachStateSaver(); };
    }
    if (DesktopTrayService* tray = desktop->tray())
        hooks.initializeTray = [tray] { return tray->initialize(); };
    hooks.initializeNotifications = [desktop](std::function<void(const QString&)> onTap) {
        return desktop->notifications().initialize(std::move(onTap));
    };
    hooks.desktop = desktop;
    startup.router().setShellFactory(
        [](AppRouter& router, QWidget* content) { return makeSignedInShell(router, content, sl()); });
}

}  // namespace

void appMain(engine::AppContext* context)
{
    if (context->deferFirstFrame)
        context->deferFirstFrame();
    // Lives until the program ends, like the root view it builds.
    auto* startup = new AppStartup(*context, Clock::system(), QCoreApplication::instance());
    wireDesktop(*startup, *context);
    startDetached(runStartup(startup, context), QStringLiteral("[main]"));
}

}  // namespace zorva

extern "C" Q_DECL_EXPORT void zorva_app_main(zorva::engine::AppContext* context) { zorva::appMain(context); }
