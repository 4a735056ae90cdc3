#pragma once

#include "app/core/keyboard_shortcuts/shortcut_dispatcher.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

#include <memory>

class QVBoxLayout;

namespace zorva {

class ActivityBar;
class Clock;
class ServerReachability;
class ServerStatusLine;
class TitleBar;
class WindowActions;

// The frame around every signed-in screen: the title bar across the top, the activity bar down the
// left and the current screen filling the rest, all inside the keyboard-shortcut layer. The router
// hands it the current path (without query) and the current screen on every move; the frame keeps
// the screen's widget only while it is shown. The title and the activity-bar selection follow the path;
// the title and the sections' names follow the window's language.
class DesktopShell : public QWidget {
    Q_OBJECT
public:
    // `navigation` moves the router (go) and closes the topmost route of the root navigator (Esc).
    // Without `window`, the title bar acts through the window scope above the shell.
    explicit DesktopShell(ShortcutActions navigation, std::shared_ptr<WindowActions> window = nullptr,
                          QWidget* parent = nullptr);

    void setLocation(const QString& path, QWidget* content);
    void setCurrentPath(const QString& path);
    // Shows `content` in the main region; the previous screen is taken out (not deleted: the
    // router owns its screens).
    void setContent(QWidget* content);
    // Places a strip above every screen of the frame (below the earlier ones); the strip decides
    // itself when it shows.
    void addBanner(QWidget* banner);

    // Shows, under the title bar, when the server cannot be reached and when it answers again.
    void followServerReachability(ServerReachability& reachability, Clock& clock);

    const QString& currentPath() const { return path_; }
    QWidget* content() const { return content_; }
    TitleBar* titleBar() const { return titleBar_; }
    ActivityBar* activityBar() const { return activityBar_; }
    ShortcutDispatcher* shortcuts() const { return shortcuts_; }
    ServerStatusLine* serverStatusLine() const { return statusLine_; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ShortcutDispatcher* shortcuts_;
    TitleBar* titleBar_;
    ActivityBar* activityBar_;
    QVBoxLayout* column_;
    ServerStatusLine* statusLine_ = nullptr;
    QWidget* contentArea_;
    QVBoxLayout* banners_;
    QPointer<QWidget> content_;
    QString path_;
};

}  // namespace zorva
