/*
 * Turns the app's window requests into calls on the top-level widget around the engine's view, and
 * that window's events back into signals. The window is looked up anew in each call; without a
 * view, changes are skipped and queries answer false or an empty rectangle. Closing rests on two
 * flags: preventClose_ makes the event delegate refuse a close, and destroying_ lets a forced one
 * through. Both are read when the Close event arrives, not when the close was asked for.
 */
#include "engine/plugins/window_manager/window_manager_plugin.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <memory>

namespace zorva::engine {

namespace {

// Works on whatever top-level window holds the engine's view when it is called.
class DesktopWindowManager final : public WindowManagerPlugin {
public:
    explicit DesktopWindowManager(PluginRegistrar* registrar) : registrar_(registrar)
    {
        registrar->addTopLevelEventDelegate([this](QWidget*, QEvent* event) { return onTopLevelEvent(event); });
    }

    void waitUntilReadyToShow(const WindowOptions& options, std::function<void()> ready) override
    {
        if (QWidget* w = window()) {
            // The size and position applied below are meant for a normal window, so these states
            // are left first.
            w->setWindowState(w->windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
            // Compared first so that a window already in the wanted style is not hidden and shown
            // again.
            if (options.titleBarHidden != bool(w->windowFlags() & Qt::FramelessWindowHint)) {
                // Changing the flags hides a shown window; show it again as it was.
                const bool wasVisible = w->isVisible();
                w->setWindowFlag(Qt::FramelessWindowHint, options.titleBarHidden);
                if (wasVisible)
                    w->show();
            }
            // isEmpty is true when either side is zero or less, so 800x0 also keeps the current
            // size.
            if (!options.size.isEmpty())
                resizeOuter(w, options.size);
            if (!options.minimumSize.isEmpty())
                w->setMinimumSize(options.minimumSize);
            if (!options.title.isEmpty())
                w->setWindowTitle(options.title);
            // Centring comes after the resize because it works from the frame's current size.
            if (options.center)
                center();
        }
        // Queued even when there is no window, so a caller waiting for ready is not left hanging.
        // With this as context, the callback is dropped if the plugin is destroyed first.
        QTimer::singleShot(0, this, [ready = std::move(ready)] {
            if (ready)
                ready();
        });
    }

    void show() override
    {
        if (QWidget* w = window()) {
            // Only the minimised bit is cleared, so a window minimised while maximised comes back
            // maximised.
            if (w->isMinimized())
                w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
            w->show();
        }
    }
    void hide() override
    {
        if (QWidget* w = window())
            w->hide();
    }
    void focus() override
    {
        if (QWidget* w = window()) {
            // raise changes only the stacking order; activateWindow asks for keyboard focus, which
            // the window system may decline.
            w->raise();
            w->activateWindow();
        }
    }
    bool isVisible() const override { return window() && window()->isVisible(); }
    bool isFocused() const override { return window() && window()->isActiveWindow(); }
    void minimize() override
    {
        if (QWidget* w = window())
            w->setWindowState((w->windowState() & ~Qt::WindowActive) | Qt::WindowMinimized);
    }
    bool isMinimized() const override { return window() && window()->isMinimized(); }
    void maximize() override
    {
        if (QWidget* w = window())
            w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    }
    void unmaximize() override
    {
        if (QWidget* w = window())
            w->setWindowState(w->windowState() & ~Qt::WindowMaximized);
    }
    bool isMaximized() const override { return window() && window()->isMaximized(); }
    void restore() override
    {
        // Clears both bits, so unlike show() this brings a window minimised while maximised back
        // to its normal size.
        if (QWidget* w = window())
            w->setWindowState(w->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    }
    bool isFullScreen() const override { return window() && window()->isFullScreen(); }
    QRect bounds() const override { return window() ? window()->frameGeometry() : QRect(); }
    void setBounds(const QRect& bounds) override
    {
        if (QWidget* w = window()) {
            // move places the frame's corner, while resize takes the client size, so only the size
            // needs converting.
            w->move(bounds.topLeft());
            resizeOuter(w, bounds.size());
        }
    }
    void setPosition(const QPoint& topLeft) override
    {
        if (QWidget* w = window())
            w->move(topLeft);
    }
    void center() override
    {
        QWidget* w = window();
        if (!w)
            return;
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        QRect frame = w->frameGeometry();
        // The available area leaves out panels and docks. With 1920x1040 available at (0,0), an
        // 800x600 frame lands at (560,220).
        frame.moveCenter(screen->availableGeometry().center());
        w->move(frame.topLeft());
    }
    void setTitle(const QString& title) override
    {
        if (QWidget* w = window())
            w->setWindowTitle(title);
    }
    void setMinimumSize(const QSize& size) override
    {
        if (QWidget* w = window())
            w->setMinimumSize(size);
    }
    void startDragging() override
    {
        // windowHandle is null until the native window exists, and a full-screen window has
        // nowhere to be dragged.
        if (QWidget* w = window(); w && w->windowHandle() && !w->isFullScreen())
            w->windowHandle()->startSystemMove();
    }
    void setPreventClose(bool prevent) override { preventClose_ = prevent; }
    bool isPreventClose() const override { return preventClose_; }
    void close() override
    {
        QWidget* w = window();
        if (!w)
            return;
        // A refused close tears nothing down, so it may run under the caller; a real one has to be
        // queued.
        if (preventClose_)
            w->close();  // only a request: it arrives as closeRequested and nothing goes
        else
            closeOnNextTurn(w, false);
    }
    void destroy() override
    {
        if (QWidget* w = window())
            closeOnNextTurn(w, true);
    }

private:
    QWidget* window() const
    {
        // While the view has no parent, its window() is the view itself, and the calls act on
        // that.
        QWidget* view = registrar_->view();
        return view ? view->window() : nullptr;
    }

    // Closing the main window ends the program: the host takes down the engine, its plugins (this
    // one among them) and the app's view. None of that may happen under whoever asked: a tray menu
    // entry still inside its own signal, or the close hook, which runs inside this plugin's event
    // delegate. So the close waits for the next turn of the event loop, and is dropped with the
    // window; nothing of this plugin is touched once the window has closed.
    void closeOnNextTurn(QWidget* w, bool force)
    {
        // A queued close without force still obeys preventClose_: if that is switched on before
        // the timer fires, the close ends as closeRequested.
        QTimer::singleShot(0, w, [w, force, self = QPointer<DesktopWindowManager>(this)] {
            // Set only around close(), which delivers its Close event before returning, so later
            // requests obey preventClose_ again.
            if (force && self)
                self->destroying_ = true;
            w->close();
            // Tested a second time because the close may have destroyed the plugin, in which case
            // the QPointer now reads null.
            if (self)
                self->destroying_ = false;
        });
    }

    // The window facility speaks in outer sizes; Qt resizes the client area.
    static void resizeOuter(QWidget* w, const QSize& outer)
    {
        // A 816x639 frame around an 800x600 client area gives an extra of 16x39, so an outer size
        // of 1000x700 resizes the client to 984x661.
        const QSize frameExtra = w->frameGeometry().size() - w->geometry().size();
        w->resize(outer - frameExtra);
    }

    // Answers true only for a refused close; other events are at most reported as signals and go
    // on to their normal handling.
    bool onTopLevelEvent(QEvent* event)
    {
        switch (event->type()) {
        case QEvent::Close:
            if (preventClose_ && !destroying_) {
                // An ignored close event is what makes Qt keep the window open.
                event->ignore();
                emit closeRequested();
                return true;
            }
            return false;
        case QEvent::WindowActivate: emit focused(); break;
        case QEvent::WindowDeactivate: emit blurred(); break;
        case QEvent::Resize: emit resized(); break;
        case QEvent::Move: emit moved(); break;
        case QEvent::WindowStateChange: {
            // The event carries only the old state, so each signal comes from comparing a bit
            // before and after. Minimising a maximised window keeps its maximised bit and emits
            // only minimized; restore() then clears both bits at once and emits unmaximized, then
            // restored.
            const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
            const Qt::WindowStates now = window() ? window()->windowState() : Qt::WindowNoState;
            if (!(before & Qt::WindowMaximized) && (now & Qt::WindowMaximized))
                emit maximized();
            if ((before & Qt::WindowMaximized) && !(now & Qt::WindowMaximized))
                emit unmaximized();
            if (!(before & Qt::WindowMinimized) && (now & Qt::WindowMinimized))
                emit minimized();
            if ((before & Qt::WindowMinimized) && !(now & Qt::WindowMinimized))
                emit restored();
            break;
        }
        default: break;
        }
        return false;
    }

    // Not owned, and read at each window lookup, so it has to outlive the calls made on this
    // plugin.
    PluginRegistrar* registrar_;
    bool preventClose_ = false;
    bool destroying_ = false;
};

}  // namespace

void registerWindowManagerPlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<DesktopWindowManager>(registrar));
}

}  // namespace zorva::engine
