/*
 * Hashes a text to pick one of seven fixed colours and, for text on a background, shifts that
 * colour's lightness until the two differ enough. Nothing is stored between calls.
 */
#include "app/core/theme/rainbow_color.h"

#include <algorithm>
#include <array>
#include <cmath>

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
    // The single letter "a" (97) hashes to 170824770, and 170824770 % 7 = 4 picks sky blue.
    return QColor::fromRgba(kPalette[stableStringHash(text) % kPalette.size()]);
}

namespace {

double channelLuminance(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double luminance(const QColor& c)
{
    return 0.2126 * channelLuminance(c.redF()) + 0.7152 * channelLuminance(c.greenF())
        + 0.0722 * channelLuminance(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

QColor rainbowTextColorFor(QStringView text, const QColor& background)
{
    constexpr double kReadable = 4.5;
    const QColor base = rainbowColorFor(text);
    if (contrast(base, background) >= kReadable)
        return base;
    // Near a luminance of 0.18, black and white contrast about equally with the background, at
    // roughly 4.6, so the end of the lightness range chosen here can always reach 4.5.
    const bool darkBackground = luminance(background) < 0.18;
    const double hue = base.hslHueF(), saturation = base.hslSaturationF();
    double lightness = base.lightnessF();
    QColor shade = base;
    // Palette colours start at lightness 0.5, so 25 steps reach either end and the limit of 50
    // cannot cut the search short. Red on white starts at about 4.0 and stops at lightness 0.46
    // with about 4.65.
    for (int step = 0; step < 50 && contrast(shade, background) < kReadable; ++step) {
        lightness = std::clamp(lightness + (darkBackground ? 0.02 : -0.02), 0.0, 1.0);
        shade = QColor::fromHslF(hue, saturation, lightness);
    }
    return shade;
}

}  // namespace zorva
