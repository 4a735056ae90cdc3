#pragma once

#include <QList>
#include <QRect>

#include <functional>

namespace zorva {

// The visible areas (screen minus task bars) of the displays, in logical pixels.
struct ScreenAreas {
    QList<QRect> available;
    QRect primary;  // the primary display's visible area

    // The displays as Qt sees them now.
    static ScreenAreas ofDisplays();
};
using ScreenAreasSource = std::function<ScreenAreas()>;

// Where a restored window goes once it stands at its saved position.
enum class RestoredPlacement {
    Keep,                // the saved position stays
    CenterUnderPointer,  // left or top edge beyond the off-screen threshold
    CenterOnPrimary,     // the rectangle meets no display: its monitor is gone
};

// The decision for a window whose outer bounds are `bounds` after moving it to its saved position.
RestoredPlacement placementFor(const QRect& bounds, const ScreenAreas& screens);

// `bounds` moved so that its centre is the centre of `area`.
QPoint centeredIn(const QRect& bounds, const QRect& area);

}  // namespace zorva
