#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

namespace zorva {

namespace engine {
struct TrayMenuItem;
class SystemTrayPlugin;
class WindowManagerPlugin;
}  // namespace engine

// The program's icon in the system tray, so that closing the main window can hide it instead of
// ending the program. A left click on the icon or "Open Zorva ID" shows and focuses the window;
// "Quit" destroys it, which ends the program. The unread count switches the icon and the tooltip.
// Its texts are English until the window's language is given (setTexts).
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

    // The menu's two entries and the unread part of the tooltip.
    struct Texts {
        QString open;
        QString quit;
        std::function<QString(int count)> unread;
    };

    // `tray` may be null (no tray plugin): `initialize` then fails softly like a missing tray.
    DesktopTrayService(engine::SystemTrayPlugin* tray, engine::WindowManagerPlugin& window);

    // Never fails: a tray that refuses any step is logged, its icon removed, and trayReady stays false.
    QCoro::Task<> initialize();
    bool trayReady() const { return ready_; }

    // Texts in the window's language; a ready tray takes them at once.
    void setTexts(Texts texts);

    int unreadCount() const { return unread_; }
    void setUnreadCount(int count);

    // The resource path of an asset of the app.
    static QString assetResource(const char* asset);

signals:
    void unreadCountChanged(int count);

private:
    void onUnreadCountChanged(int count);
    QList<engine::TrayMenuItem> menu() const;
    void showAndFocus();
    void onMenuItem(const QString& key);

    engine::SystemTrayPlugin* tray_;
    engine::WindowManagerPlugin& window_;
    Texts texts_;
    int unread_ = 0;
    bool ready_ = false;
    bool listening_ = false;
};

}  // namespace zorva
