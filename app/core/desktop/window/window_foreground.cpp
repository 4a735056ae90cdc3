#include "app/core/desktop/window/window_foreground.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace zorva {

WindowForeground::WindowForeground(QObject* parent) : QObject(parent), foreground_(inForeground(currentWindows()))
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        app->installEventFilter(this);
        connect(app, &QGuiApplication::applicationStateChanged, this, [this] { scheduleCheck(); });
    }
}

WindowForeground::~WindowForeground() = default;

bool WindowForeground::inForeground(const QList<WindowFacts>& windows)
{
    for (const WindowFacts& w : windows) {
        const bool counts = w.type == Qt::Window || w.type == Qt::Dialog;
        if (counts && w.visible && !w.minimized)
            return true;
    }
    return false;
}

QList<WindowFacts> WindowForeground::currentWindows()
{
    QList<WindowFacts> facts;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        WindowFacts f;
        f.type = window->type();
        f.visible = window->isVisible();
        f.minimized = window->windowStates().testFlag(Qt::WindowMinimized);
        facts.append(f);
    }
    return facts;
}

bool WindowForeground::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        // Child widgets are shown and hidden all the time; only windows change the answer.
        if (watched->isWindowType() || (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()))
            scheduleCheck();
        break;
    default: break;
    }
    return false;
}

void WindowForeground::scheduleCheck()
{
    // A window being replaced by another (a dialog closing as the main window comes back) must not
    // read as a moment in the background: decide once the events of this turn are done.
    if (checkPending_)
        return;
    checkPending_ = true;
    QTimer::singleShot(0, this, [this] { check(); });
}

void WindowForeground::check()
{
    checkPending_ = false;
    const bool now = inForeground(currentWindows());
    if (now == foreground_)
        return;
    foreground_ = now;
    emit changed(now);
}

}  // namespace zorva
