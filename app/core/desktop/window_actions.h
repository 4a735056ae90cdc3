#pragma once

#include <QObject>
#include <QPointer>

#include <QWidget>

namespace zorva {

namespace engine {
class WindowManagerPlugin;
}

// The window operations the window bars need (signed-out bar, signed-in title bar and window
// controls). The bars talk to this interface only, so that the window-manager plugin (or a test)
// stands behind it.
class WindowActions {
public:
    virtual ~WindowActions() = default;
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual void restore() = 0;
    virtual bool isMaximized() const = 0;
    // Asks the window to close; the window's own close handling decides what happens.
    virtual void close() = 0;
    // Starts a move of the window by the platform, following the pressed mouse.
    virtual void startDragging() = 0;
};

// Makes the window-manager plugin reachable from every widget below `root` (the app's root view),
// the way the theme and the texts are: the bars find it through `of` when they are used.
class WindowScope : public QObject {
    Q_OBJECT
public:
    // The scope is owned by `root`.
    static WindowScope* attach(QWidget* root, engine::WindowManagerPlugin* window);
    // The plugin of the nearest scope above `widget`, or null.
    static engine::WindowManagerPlugin* of(const QWidget* widget);

private:
    WindowScope(QWidget* root, engine::WindowManagerPlugin* window);
    engine::WindowManagerPlugin* window_;
};

// WindowActions on the window-manager plugin.
class PluginWindowActions final : public WindowActions {
public:
    explicit PluginWindowActions(engine::WindowManagerPlugin& window) : window_(window) {}
    void minimize() override;
    void maximize() override;
    void restore() override;
    bool isMaximized() const override;
    void close() override;
    void startDragging() override;

private:
    engine::WindowManagerPlugin& window_;
};

// WindowActions on the plugin of the window scope above a widget, looked up at each call; without
// a scope (a widget shown on its own) every action does nothing.
class ScopedWindowActions final : public WindowActions {
public:
    explicit ScopedWindowActions(QWidget* anyWidgetInWindow) : widget_(anyWidgetInWindow) {}
    void minimize() override;
    void maximize() override;
    void restore() override;
    bool isMaximized() const override;
    void close() override;
    void startDragging() override;

private:
    engine::WindowManagerPlugin* window() const;
    QPointer<QWidget> widget_;
};

}  // namespace zorva
