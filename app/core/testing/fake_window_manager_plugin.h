/*
 * Stands in for the engine's window in tests: commands change plain public fields, queries read
 * them back, and a test can set or inspect the fields directly. Several commands also append a
 * word to one shared log, which lets a test check their order. Signals are emitted directly from
 * the command, after the field and the log are updated, so a slot connected directly already sees
 * the new state.
 */
#pragma once

#include "engine/plugins/window_manager/window_manager_plugin.h"

#include <QStringList>
#include <QTimer>

namespace zorva::testing {

// A window that lives in memory only, for tests: it remembers its bounds and states and what was
// done to it. `center` centres it on `pointerScreen`; with prevent-close on, `close` only reports.
class FakeWindowManagerPlugin : public engine::WindowManagerPlugin {
public:
    QRect rect{0, 0, 640, 480};
    QRect pointerScreen{0, 0, 1920, 1040};
    bool visible = false, focused = false, maximizedState = false, minimizedState = false;
    bool preventClose = false, destroyed = false, frameless = false, dragging = false;
    // Calls to focus, restore, setBounds and startDragging leave no entry here.
    QStringList calls;  // show, hide, move, center, maximize, unmaximize, minimize, destroy

    // Resets the state and applies the options at once, but runs `ready` from the event loop, so
    // the caller returns first. Visibility is left as it was; showing the window is up to the
    // callback.
    void waitUntilReadyToShow(const engine::WindowOptions& options, std::function<void()> ready) override
    {
        maximizedState = minimizedState = false;
        frameless = options.titleBarHidden;
        if (!options.size.isEmpty())
            rect.setSize(options.size);
        // Centring follows the resize because the top left corner depends on the size: 640x480 on
        // the default screen lands at (640, 280).
        if (options.center)
            center();
        // With `this` as context, the callback is dropped if the window object is deleted before
        // the timer fires.
        QTimer::singleShot(0, this, [ready = std::move(ready)] { ready(); });
    }
    void show() override
    {
        visible = true;
        minimizedState = false;
        calls << QStringLiteral("show");
    }
    // Hiding also takes the focus away, while show() does not give it back.
    void hide() override
    {
        visible = focused = false;
        calls << QStringLiteral("hide");
    }
    void focus() override { focused = true; }
    bool isVisible() const override { return visible; }
    bool isFocused() const override { return focused; }
    void minimize() override
    {
        minimizedState = true;
        calls << QStringLiteral("minimize");
        emit minimized();
    }
    bool isMinimized() const override { return minimizedState; }
    void maximize() override
    {
        maximizedState = true;
        calls << QStringLiteral("maximize");
        emit maximized();
    }
    void unmaximize() override
    {
        maximizedState = false;
        calls << QStringLiteral("unmaximize");
        emit unmaximized();
    }
    bool isMaximized() const override { return maximizedState; }
    void restore() override { maximizedState = minimizedState = false; }
    bool isFullScreen() const override { return false; }
    QRect bounds() const override { return rect; }
    void setBounds(const QRect& bounds) override { rect = bounds; }
    void setPosition(const QPoint& topLeft) override
    {
        rect.moveTopLeft(topLeft);
        calls << QStringLiteral("move");
    }
    void center() override
    {
        rect.moveCenter(pointerScreen.center());
        calls << QStringLiteral("center");
    }
    void setTitle(const QString&) override {}
    void setMinimumSize(const QSize&) override {}
    void startDragging() override { dragging = true; }
    void setPreventClose(bool prevent) override { preventClose = prevent; }
    bool isPreventClose() const override { return preventClose; }
    void close() override
    {
        // With prevent-close on nothing changes here; a listener that agrees to the close has to
        // call destroy() itself.
        if (preventClose)
            emit closeRequested();
        else
            destroy();
    }
    void destroy() override
    {
        destroyed = true;
        visible = false;
        calls << QStringLiteral("destroy");
    }
};

}  // namespace zorva::testing
