/*
 * Builds the desktop parts on top of the plugin registry and ties the signed-in frame to the
 * router. The constructor makes the notification pair in every case, and the tray and window
 * set-up only when a window-manager plugin is found. makeShell links both ways: the frame's
 * actions call the router, and the router's location changes come back to the frame as paths
 * without a query.
 */
#include "app/core/desktop/services/desktop_services.h"

#include "app/core/desktop/shell/desktop_shell.h"
#include "app/core/desktop/window/window_setup.h"
#include "app/core/desktop_tray/desktop_tray_service.h"
#include "app/core/notifications/desktop/desktop_notifications_service.h"
#include "app/core/notifications/desktop/freedesktop_notification_facility.h"
#include "app/core/router/app_router.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/system_tray/system_tray_plugin.h"
#include "engine/plugins/window_backdrop/window_backdrop_plugin.h"
#include "engine/plugins/window_manager/window_manager_plugin.h"

namespace zorva {

namespace {

// How the router names the frame's entry in its root stack.
constexpr const char* kShellEntry = "<shell>";

// Cuts at the first question mark: "/mail?x=1" gives "/mail", and a location without one comes
// back whole.
QString pathOf(const QString& location)
{
    const qsizetype query = location.indexOf(QLatin1Char('?'));
    return query < 0 ? location : location.left(query);
}

}  // namespace

DesktopServices::DesktopServices(engine::PluginRegistry* plugins, BoxStore& boxes, Clock& clock, QObject* parent)
    : QObject(parent), facility_(std::make_unique<FreedesktopNotificationFacility>()),
      notifications_(std::make_unique<DesktopNotificationsService>(*facility_))
{
    auto* window = plugins ? plugins->get<engine::WindowManagerPlugin>() : nullptr;
    if (!window)
        return;
    tray_ = std::make_unique<DesktopTrayService>(plugins->get<engine::SystemTrayPlugin>(), *window);
    // The closure keeps a raw pointer to the tray, so tray_ is built first and, being declared
    // before windowSetup_, is destroyed after it. Readiness is asked at each call, so the tray may
    // be initialised later.
    windowSetup_ = std::make_unique<WindowSetup>(*window, plugins->get<engine::WindowBackdropPlugin>(), boxes, clock,
                                                 [tray = tray_.get()] { return tray->trayReady(); });
}

DesktopServices::~DesktopServices() = default;

// The frame is returned without a parent. Its closures hold the router by reference, so the router
// must outlive it.
QWidget* DesktopServices::makeShell(AppRouter& router, QWidget* content)
{
    ShortcutActions navigation;
    navigation.go = [&router](const QString& location) { router.go(location); };
    navigation.closeTopmostModal = [&router] {
        // Only what lies above the frame on the root navigator closes; the frame itself never does.
        const QStringList root = router.rootStack();
        if (root.size() > 1 && root.last() != QLatin1String(kShellEntry))
            router.pop();
    };
    auto* shell = new DesktopShell(std::move(navigation));
    // The signal connected below reports later moves, so the present location is set by hand
    // first.
    shell->setLocation(pathOf(router.currentLocation()), content);
    QObject::connect(&router, &AppRouter::locationChanged, shell,
                     [shell](const QString& location) { shell->setCurrentPath(pathOf(location)); });
    return shell;
}

}  // namespace zorva
