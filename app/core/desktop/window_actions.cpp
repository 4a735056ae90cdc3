#include "app/core/desktop/window_actions.h"

#include <QWidget>
#include <QWindow>

namespace zorva {

QWidget* TopLevelWindowActions::window() const { return widget_ ? widget_->window() : nullptr; }

void TopLevelWindowActions::minimize()
{
    if (auto* w = window())
        w->showMinimized();
}

void TopLevelWindowActions::maximize()
{
    if (auto* w = window())
        w->showMaximized();
}

void TopLevelWindowActions::restore()
{
    if (auto* w = window())
        w->showNormal();
}

bool TopLevelWindowActions::isMaximized() const
{
    auto* w = window();
    return w && w->isMaximized();
}

void TopLevelWindowActions::close()
{
    if (auto* w = window())
        w->close();
}

void TopLevelWindowActions::startDragging()
{
    if (auto* w = window(); w && w->windowHandle())
        w->windowHandle()->startSystemMove();
}

}  // namespace zorva
