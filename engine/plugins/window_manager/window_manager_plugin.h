#pragma once

#include "engine/plugin_registry.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

namespace zorva::engine {

// How the main window should look when it is first shown.
struct WindowOptions {
    QSize size;           // outer size in logical pixels; empty keeps the current size
    bool center = false;  // centre on the display under the pointer (or the primary display)
    QSize minimumSize;    // empty: no minimum
    QString title;        // empty keeps the current title
    bool titleBarHidden = false;
};

// The main window as the app sees it: show, hide, focus, minimise, maximise, restore, bounds,
// position, a system move, and close handling. With prevent-close on, every close request (the
// system's or the app's own `close`) arrives as `closeRequested` instead of closing the window;
// `destroy` closes it regardless, which ends the program. Coordinates are logical pixels of the
// screen; bounds are the outer (frame) bounds. UI thread only.
class WindowManagerPlugin : public QObject, public Plugin {
    Q_OBJECT
public:
    static constexpr const char* kRegistrarName = "window_manager";

    // Leaves full screen, maximised and minimised states, applies `options`, then runs `ready`
    // on the next turn of the event loop (the window is not shown by this call).
    virtual void waitUntilReadyToShow(const WindowOptions& options, std::function<void()> ready) = 0;

    virtual void show() = 0;  // restores a minimised window first
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isFocused() const = 0;
    virtual void minimize() = 0;
    virtual bool isMinimized() const = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual bool isMaximized() const = 0;
    virtual void restore() = 0;
    virtual bool isFullScreen() const = 0;
    virtual QRect bounds() const = 0;
    virtual void setBounds(const QRect& bounds) = 0;
    virtual void setPosition(const QPoint& topLeft) = 0;
    virtual void center() = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual void setMinimumSize(const QSize& size) = 0;
    // Starts a system move of the window, as pressing its title bar would; call on a mouse press.
    virtual void startDragging() = 0;
    virtual void setPreventClose(bool prevent) = 0;
    virtual bool isPreventClose() const = 0;
    // A close request: with prevent-close on it only emits closeRequested; otherwise the window
    // closes on the next turn of the event loop.
    virtual void close() = 0;
    // Closes the window whatever prevent-close says, on the next turn of the event loop: the close
    // ends the program, which must not take the plugins and the app down under the caller.
    virtual void destroy() = 0;

signals:
    void closeRequested();
    void focused();
    void blurred();
    void maximized();
    void unmaximized();
    void minimized();
    void restored();
    // Qt reports no end of an interactive resize or move, so each step is reported.
    void resized();
    void moved();
};

void registerWindowManagerPlugin(PluginRegistrar* registrar);

}  // namespace zorva::engine
