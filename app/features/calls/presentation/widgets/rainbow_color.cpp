/*
 * Picks one of seven fixed colors for a text by hashing its UTF-16 units without a random seed, so
 * equal texts keep the same color between runs.
 */
#include "app/features/calls/presentation/widgets/rainbow_color.h"

#include <array>

namespace zorva {

std::uint32_t stableStringHash(QStringView text)
{
    std::uint32_t h = 0;
    for (const QChar unit : text) {
        h += unit.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    h &= 0x3FFFFFFFu;
    // Zero becomes 1, so results lie between 1 and 0x3FFFFFFF.
    return h == 0 ? 1 : h;
}

QColor rainbowColorFor(QStringView text)
{
    static constexpr std::array<QRgb, 7> kPalette = {
        0xFFFF0000,  // red
        0xFFFF8000,  // orange
        0xFFFFFF00,  // yellow
        0xFF00FF00,  // green
        0xFF00BFFF,  // sky blue
        0xFF0040FF,  // blue
        0xFF8000FF,  // violet
    };
    // Hash 9 leaves remainder 2, yellow.
    return QColor::fromRgba(kPalette[stableStringHash(text) % kPalette.size()]);
}

}  // namespace zorva
