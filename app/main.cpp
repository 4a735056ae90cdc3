#include "app/main.h"

#include "app/core/desktop/services/desktop_services.h"
#include "app/core/desktop/window/window_setup.h"
#include "app/core/desktop/window/window_state_persistence.h"
#include "app/core/desktop/window_actions.h"
#include "app/core/desktop_tray/desktop_tray_service.h"
#include "app/core/notifications/desktop/desktop_notifications_service.h"
#include "app/core/router/app_router.h"
#include "app/core/storage/box/box_cipher.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/core/utils/log_redaction.h"
#include "app/startup/app_startup.h"
#include "app/startup/startup_logging.h"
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
    QWidget* window = context->view ? context->view->window() : nullptr;
    // The error window says why and ends the program.
    try {
        co_await startup->run();
    } catch (const std::exception& e) {
        showStartupError(QString::fromUtf8(e.what()), window);
        co_return;
    } catch (...) {
        showStartupError(QStringLiteral("unknown error"), window);
        co_return;
    }
    // Frames were held back until the root view exists.
    if (guard && context->allowFirstFrame)
        context->allowFirstFrame();
}

// The frameless window, the tray, desktop notifications and the signed-in frame.
void wireDesktop(AppStartup& startup, engine::AppContext& context)
{
    auto boxes = std::make_shared<BoxStore>();
    startup.hooks().boxes = boxes;
    // The window step opens its state box on the UI thread; a worker opens it meanwhile. A
    // directory that cannot be made fails the secure store step, which makes it again.
    try {
        boxes->useApplicationSupportDirectory();
        boxes->prefetch({{QString::fromLatin1(WindowStatePersistence::kBoxName), BoxOptions{}}});
    } catch (const std::exception& caught) {
        logHandled(lcStartup, QStringLiteral("[startup] window state box not opened early"), caught);
    }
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
    startup.useSignedInShell();
}

}  // namespace

void appMain(engine::AppContext* context)
{
    installLogRedaction();
    if (context->deferFirstFrame)
        context->deferFirstFrame();
    // Work the first screen waits for starts on workers while the services start: the shipped
    // fonts, which the root view needs, and OpenSSL's first use (its configuration and random
    // generator, about 10 ms), which the secure store needs once the credential store has answered.
    AppFonts::loadInBackground();
    startOffUiThread([] { BoxCipher::prepare(); });
    // The log redaction's patterns compile at their first use, about 1 ms; the first warning of a
    // start (a missing credential store) is written on the UI thread.
    startOffUiThread([] { (void)redactLogLine(QStringLiteral("Bearer x")); });
    // Lives as long as the engine's view, like the root view it builds: the view goes before the
    // engine's plugins, and the screens this owns may still reach a plugin as they go.
    auto* startup = new AppStartup(*context, Clock::system(), context->view);
    wireDesktop(*startup, *context);
    startDetached(runStartup(startup, context), QStringLiteral("[main]"));
}

}  // namespace zorva

extern "C" Q_DECL_EXPORT void zorva_app_main(zorva::engine::AppContext* context) { zorva::appMain(context); }
