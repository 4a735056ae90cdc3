#include "app/core/desktop/window/window_placement.h"

#include "app/core/desktop/window/window_metrics.h"

#include <QGuiApplication>
#include <QScreen>

namespace zorva {

ScreenAreas ScreenAreas::ofDisplays()
{
    ScreenAreas areas;
    for (QScreen* screen : QGuiApplication::screens())
        areas.available.append(screen->availableGeometry());
    if (QScreen* primary = QGuiApplication::primaryScreen())
        areas.primary = primary->availableGeometry();
    return areas;
}

RestoredPlacement placementFor(const QRect& bounds, const ScreenAreas& screens)
{
    if (bounds.left() < WindowMetrics::kOffScreenThreshold || bounds.top() < WindowMetrics::kOffScreenThreshold)
        return RestoredPlacement::CenterUnderPointer;
    // A frameless window placed on a monitor that is no longer attached could not be reached or
    // dragged back; while no display is known (no screen information) the position is trusted.
    if (screens.available.isEmpty())
        return RestoredPlacement::Keep;
    for (const QRect& area : screens.available) {
        if (area.intersects(bounds))
            return RestoredPlacement::Keep;
    }
    return RestoredPlacement::CenterOnPrimary;
}

QPoint centeredIn(const QRect& bounds, const QRect& area)
{
    QRect moved = bounds;
    moved.moveCenter(area.center());
    return moved.topLeft();
}

}  // namespace zorva
