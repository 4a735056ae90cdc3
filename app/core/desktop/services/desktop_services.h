#pragma once

#include <QObject>

#include <memory>

class QWidget;

namespace zorva {

namespace engine {
class PluginRegistry;
}

class AppRouter;
class BoxStore;
class Clock;
class DesktopNotificationsService;
class DesktopTrayService;
class LocalNotificationFacility;
class WindowSetup;

// The desktop pieces that start-up brings up before the service registry, one each per process:
// the main window's set-up and persistence, the tray icon, and desktop notifications over the
// desktop's notification service. They reach the window and the tray through the engine's plugins.
// Owned by the app's composition; UI thread only.
class DesktopServices : public QObject {
    Q_OBJECT
public:
    DesktopServices(engine::PluginRegistry* plugins, BoxStore& boxes, Clock& clock, QObject* parent = nullptr);
    ~DesktopServices() override;

    // Null where the engine has no window-manager plugin (then there is no window to set up).
    WindowSetup* windowSetup() const { return windowSetup_.get(); }
    DesktopTrayService* tray() const { return tray_.get(); }
    LocalNotificationFacility& notificationFacility() const { return *facility_; }
    DesktopNotificationsService& notifications() const { return *notifications_; }

    // The signed-in frame around the router's shell navigator: it follows the router's location and
    // moves it; Esc closes the topmost full-window page above the frame, never a page inside it.
    static QWidget* makeShell(AppRouter& router, QWidget* content);

private:
    std::unique_ptr<DesktopTrayService> tray_;
    std::unique_ptr<WindowSetup> windowSetup_;
    std::unique_ptr<LocalNotificationFacility> facility_;
    std::unique_ptr<DesktopNotificationsService> notifications_;
};

}  // namespace zorva
