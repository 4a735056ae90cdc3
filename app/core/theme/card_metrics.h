#pragma once

#include <QtGlobal>

namespace zorva {

// Visual numbers of the kit's cards, shared by layout and paint.
struct CardMetrics {
    static constexpr qreal kRadius = 16;
    // The padding around a card's child unless the caller gives one.
    static constexpr int kPadding = 16;
    static constexpr qreal kBorderWidth = 1;
};

}  // namespace zorva
