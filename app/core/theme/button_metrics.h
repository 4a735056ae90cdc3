#pragma once

#include <QtGlobal>

namespace zorva {

// Visual numbers of the kit's buttons, shared by the theme, sizeHint and paint. The corner radius
// and the minimum height are the theme's (ThemeData::buttonRadius, buttonMinHeight start from
// these); a button that draws itself reads them from the theme, so it follows a theme that changes
// them.
struct ButtonMetrics {
    static constexpr qreal kRadius = 12;
    static constexpr int kMinHeight = 52;
    // Space left and right of the label in the size hint.
    static constexpr int kLabelPadding = 24;
    static constexpr int kMinWidth = 64;
    static constexpr qreal kBorderWidth = 1;
    // The focus ring sits this far inside the frame.
    static constexpr qreal kFocusInset = 3;
    static constexpr qreal kFocusWidth = 2;
    // The busy spinner: a ring of this outer size and stroke in the middle of the button.
    static constexpr qreal kSpinnerSize = 20;
    static constexpr qreal kSpinnerStroke = 2;
    // The glow under an enabled main button.
    static constexpr qreal kGlowBlur = 16;
    static constexpr qreal kGlowOffsetY = 4;
};

}  // namespace zorva
