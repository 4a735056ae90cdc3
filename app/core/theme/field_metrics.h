#pragma once

#include <QtGlobal>

namespace zorva {

// Visual numbers of the kit's text fields, shared by sizeHint, layout and paint: the decorated
// field (AppTextField) and the plain line edit the application style draws.
struct FieldMetrics {
    // The decorated field's box; an error line adds kErrorGap + kErrorHeight under it.
    static constexpr int kBoxHeight = 56;
    static constexpr qreal kRadius = 12;
    static constexpr int kPaddingX = 12;
    static constexpr int kIconSize = 22;
    static constexpr int kIconGap = 12;
    // The suffix sits this far inside the box's end, with the same gap before the text.
    static constexpr int kSuffixInset = 4;
    // Where the text line starts when a label floats above it, and where the floating label sits.
    static constexpr int kTextTopWithLabel = 24;
    static constexpr int kTextBottomInset = 4;
    static constexpr int kFloatingLabelTop = 8;
    static constexpr int kTextSize = 16;
    static constexpr int kFloatingLabelSize = 12;
    static constexpr int kErrorGap = 6;
    static constexpr int kErrorHeight = 16;
    static constexpr int kMinWidth = 120;
    static constexpr int kPreferredWidth = 280;

    // A plain line edit under the application style.
    static constexpr int kLineEditHeight = 48;
    static constexpr int kLineEditPadding = 12;
};

}  // namespace zorva
