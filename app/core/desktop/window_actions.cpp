#include "app/core/desktop/window_actions.h"

#include "engine/plugins/window_manager/window_manager_plugin.h"

#include <QVariant>
#include <QWidget>

namespace zorva {

namespace {
const char* const kScopeProperty = "_zorva_window_scope";
}

WindowScope::WindowScope(QWidget* root, engine::WindowManagerPlugin* window) : QObject(root), window_(window) {}

WindowScope* WindowScope::attach(QWidget* root, engine::WindowManagerPlugin* window)
{
    auto* scope = new WindowScope(root, window);
    root->setProperty(kScopeProperty, QVariant::fromValue<QObject*>(scope));
    return scope;
}

engine::WindowManagerPlugin* WindowScope::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* scope = qobject_cast<WindowScope*>(w->property(kScopeProperty).value<QObject*>()))
            return scope->window_;
    }
    return nullptr;
}

void PluginWindowActions::minimize() { window_.minimize(); }
void PluginWindowActions::maximize() { window_.maximize(); }
void PluginWindowActions::restore() { window_.unmaximize(); }
bool PluginWindowActions::isMaximized() const { return window_.isMaximized(); }
void PluginWindowActions::close() { window_.close(); }
void PluginWindowActions::startDragging() { window_.startDragging(); }

engine::WindowManagerPlugin* ScopedWindowActions::window() const
{
    return widget_ ? WindowScope::of(widget_) : nullptr;
}

void ScopedWindowActions::minimize()
{
    if (auto* w = window())
        w->minimize();
}

void ScopedWindowActions::maximize()
{
    if (auto* w = window())
        w->maximize();
}

void ScopedWindowActions::restore()
{
    if (auto* w = window())
        w->unmaximize();
}

bool ScopedWindowActions::isMaximized() const
{
    auto* w = window();
    return w && w->isMaximized();
}

void ScopedWindowActions::close()
{
    if (auto* w = window())
        w->close();
}

void ScopedWindowActions::startDragging()
{
    if (auto* w = window())
        w->startDragging();
}

}  // namespace zorva
