#pragma once

namespace zorva {

// Visual numbers of the modal layers (sheets and dialogs), shared by layout and painting.
struct SheetMetrics {
    static constexpr int kCornerRadius = 20;
    static constexpr int kHandleArea = 22;
    static constexpr int kHandleTop = 9;
    static constexpr int kHandleWidth = 40;
    static constexpr int kHandleThickness = 4;
    // The least room a sheet leaves above itself, so the scrim still shows and takes the
    // dismissing click on a short window.
    static constexpr int kTopMargin = 24;
    // Dragging a draggable sheet this far below its smallest size dismisses it.
    static constexpr int kDismissDrag = 64;

    static constexpr int kDialogWidth = 420;
    static constexpr int kDialogRadius = 16;
    static constexpr int kDialogPadding = 24;
    static constexpr int kDialogButtonHeight = 38;
    static constexpr int kDialogButtonRadius = 10;
};

}  // namespace zorva
