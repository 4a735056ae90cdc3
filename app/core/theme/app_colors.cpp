/*
 * Defines the light and dark palettes and the arithmetic for using and blending them. The palettes
 * are built once, on first use, and shared by reference. lerp() mixes two palettes field by field,
 * through lerpColor() for colours and lerpNumber() for the glass values, while gradients switch
 * over whole. Gradient end points are fractions of a box, turned into real coordinates only in
 * toGradient().
 */
#include "app/core/theme/app_colors.h"

#include <algorithm>
#include <cmath>

namespace zorva {

namespace {

// Reads 0xAARRGGBB and keeps the alpha byte: 0xFF1570D6 is opaque with red 21, green 112 and blue
// 214.
QColor argb(quint32 value) { return QColor::fromRgba(value); }

AppColorsExtension makeLight()
{
    AppColorsExtension c;
    c.primary = argb(0xFF1570D6);
    c.primaryDark = argb(0xFF0D5FD8);
    c.accent = argb(0xFF1570D6);
    c.secondary = argb(0xFFD97706);
    c.surface = argb(0xFFF8FAFC);
    c.background = argb(0xFFF1F5F9);
    c.card = argb(0xFFFFFFFF);
    c.textPrimary = argb(0xFF0F172A);
    c.textSecondary = argb(0xFF64748B);
    c.error = argb(0xFFDC2626);
    c.warning = argb(0xFFD97706);
    c.success = argb(0xFF16A34A);
    c.border = argb(0xFFCBD5E1);
    c.contrast = argb(0xFF000000);
    c.glassFillOpacity = 0.04;
    c.glassBorderOpacity = 0.08;
    c.glassBlur = 20;
    // Two colours, then the start and end points as fractions of the painted box: this one runs
    // corner to corner, the background one top to bottom. The colours repeat primary, primaryDark
    // and background as literals, so a change to those must be made here too.
    c.primaryGradient = {argb(0xFF1570D6), argb(0xFF0D5FD8), {0, 0}, {1, 1}};
    c.backgroundGradient = {argb(0xFFF1F5F9), argb(0xFFE2E8F0), {0, 0}, {0, 1}};
    return c;
}

AppColorsExtension makeDark()
{
    AppColorsExtension c;
    c.primary = argb(0xFF167EF2);
    c.primaryDark = argb(0xFF0D5FD8);
    c.accent = argb(0xFF0D5FD8);
    c.secondary = argb(0xFFFBBF24);
    // The same value as card, unlike in the light palette, so fill alone does not set a card apart
    // from a surface here.
    c.surface = argb(0xFF142338);
    c.background = argb(0xFF0A1628);
    c.card = argb(0xFF142338);
    c.textPrimary = argb(0xFFE2E8F0);
    c.textSecondary = argb(0xFF94A3B8);
    c.error = argb(0xFFEF4444);
    c.warning = argb(0xFFF59E0B);
    c.success = argb(0xFF22C55E);
    c.border = argb(0xFF1E3A5F);
    c.contrast = argb(0xFFFFFFFF);
    c.glassFillOpacity = 0.1;
    c.glassBorderOpacity = 0.15;
    c.glassBlur = 24;
    c.primaryGradient = {argb(0xFF167EF2), argb(0xFF0D5FD8), {0, 0}, {1, 1}};
    c.backgroundGradient = {argb(0xFF0A1628), argb(0xFF0F2035), {0, 0}, {0, 1}};
    return c;
}

// Not clamped: a blur going from 20 to 24 gives 21 at t = 0.25 and 26 at t = 1.5.
double lerpNumber(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

QLinearGradient AppGradient::toGradient(const QRectF& box) const
{
    // For a box at (10, 20) sized 200 by 100, the points (0, 0) and (1, 1) become (10, 20) and
    // (210, 120).
    QLinearGradient g(box.left() + start.x() * box.width(), box.top() + start.y() * box.height(),
                      box.left() + end.x() * box.width(), box.top() + end.y() * box.height());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    g.setSpread(QGradient::PadSpread);
    return g;
}

const AppColorsExtension& AppColorsExtension::light()
{
    static const AppColorsExtension palette = makeLight();
    return palette;
}

const AppColorsExtension& AppColorsExtension::dark()
{
    static const AppColorsExtension palette = makeDark();
    return palette;
}

QColor withOpacity(QColor color, double opacity)
{
    // Replaces the colour's alpha rather than scaling it: 0.5 gives 128 whatever it was before,
    // and values outside 0 to 1 are clamped.
    color.setAlpha(int(std::lround(std::clamp(opacity, 0.0, 1.0) * 255.0)));
    return color;
}

QColor lerpColor(const QColor& a, const QColor& b, double t)
{
    // Must come before the rounding, which has no defined result for NaN.
    if (std::isnan(t))
        return b;
    // Rounding to the nearest channel value keeps t = 0 and t = 1 exact.
    auto channel = [t](int x, int y) { return std::clamp(int(std::lround(x + (y - x) * t)), 0, 255); };
    // Channels are mixed as 8-bit values without premultiplied alpha: green 112 to 126 gives 119
    // at t = 0.5. The clamp in channel() holds the result in range when t overshoots.
    const QRgb ra = a.rgba();
    const QRgb rb = b.rgba();
    return QColor(channel(qRed(ra), qRed(rb)), channel(qGreen(ra), qGreen(rb)), channel(qBlue(ra), qBlue(rb)),
                  channel(qAlpha(ra), qAlpha(rb)));
}

// t = 0 gives this palette's colours and t = 1 the other's. Fields are listed by hand, so a new
// one must be added here or the blend leaves it at its default.
AppColorsExtension AppColorsExtension::lerp(const AppColorsExtension& other, double t) const
{
    AppColorsExtension r;
    r.primary = lerpColor(primary, other.primary, t);
    r.primaryDark = lerpColor(primaryDark, other.primaryDark, t);
    r.accent = lerpColor(accent, other.accent, t);
    r.secondary = lerpColor(secondary, other.secondary, t);
    r.surface = lerpColor(surface, other.surface, t);
    r.background = lerpColor(background, other.background, t);
    r.card = lerpColor(card, other.card, t);
    r.textPrimary = lerpColor(textPrimary, other.textPrimary, t);
    r.textSecondary = lerpColor(textSecondary, other.textSecondary, t);
    r.error = lerpColor(error, other.error, t);
    r.warning = lerpColor(warning, other.warning, t);
    r.success = lerpColor(success, other.success, t);
    r.border = lerpColor(border, other.border, t);
    r.contrast = lerpColor(contrast, other.contrast, t);
    r.glassFillOpacity = lerpNumber(glassFillOpacity, other.glassFillOpacity, t);
    r.glassBorderOpacity = lerpNumber(glassBorderOpacity, other.glassBorderOpacity, t);
    r.glassBlur = lerpNumber(glassBlur, other.glassBlur, t);
    // Gradients are not blended: they flip at the midpoint. A NaN fraction compares false and
    // therefore lands on the target side, like t >= 0.5.
    const bool keepOwn = t < 0.5;
    // Before the midpoint the gradient can differ from the blended primary: from light to dark at
    // t = 0.25, primary's green is already 116 while the gradient still starts at 112.
    r.primaryGradient = keepOwn ? primaryGradient : other.primaryGradient;
    r.backgroundGradient = keepOwn ? backgroundGradient : other.backgroundGradient;
    return r;
}

}  // namespace zorva
