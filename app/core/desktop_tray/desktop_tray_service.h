#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace zorva {

namespace engine {
class SystemTrayPlugin;
class WindowManagerPlugin;
}  // namespace engine

// The program's icon in the system tray, so that closing the main window can hide it instead of
// ending the program. A left click on the icon or "Открыть Zorva ID" shows and focuses the window;
// "Выйти" destroys it, which ends the program. The unread count switches the icon and the tooltip.
// `trayReady` turns true once, at the end of a successful `initialize`, and never back; where the
// desktop has no tray it stays false and the window's close handling ends the program. UI thread.
class DesktopTrayService : public QObject {
    Q_OBJECT
public:
    // Assets of the app, compiled in under ":/" + the asset name.
    static constexpr const char* kIdleIcon = "assets/tray/tray_idle.png";
    static constexpr const char* kUnreadIcon = "assets/tray/tray_unread.png";
    static constexpr const char* kOpenKey = "open";
    static constexpr const char* kQuitKey = "quit";

    // `tray` may be null (no tray plugin): `initialize` then fails softly like a missing tray.
    DesktopTrayService(engine::SystemTrayPlugin* tray, engine::WindowManagerPlugin& window);

    // Never fails: a tray that refuses any step is logged, its icon removed, and trayReady stays false.
    QCoro::Task<> initialize();
    bool trayReady() const { return ready_; }

    int unreadCount() const { return unread_; }
    void setUnreadCount(int count);

    // The resource path of an asset of the app.
    static QString assetResource(const char* asset);

signals:
    void unreadCountChanged(int count);

private:
    void onUnreadCountChanged(int count);
    void showAndFocus();
    void onMenuItem(const QString& key);

    engine::SystemTrayPlugin* tray_;
    engine::WindowManagerPlugin& window_;
    int unread_ = 0;
    bool ready_ = false;
    bool listening_ = false;
};

}  // namespace zorva
