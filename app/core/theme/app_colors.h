#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QRectF>

namespace zorva {

// A two-stop linear gradient whose direction is given in unit coordinates of the box it fills
// (0,0 the top-left corner, 1,1 the bottom-right). Outside its end points it clamps (pads).
struct AppGradient {
    QColor from;
    QColor to;
    QPointF start{0, 0};
    QPointF end{1, 1};

    // The gradient laid over `box`.
    QLinearGradient toGradient(const QRectF& box) const;

    bool operator==(const AppGradient&) const = default;
};

// The palette of the application. There are exactly two of them, light and dark, and neither
// changes at run time; during a theme switch the visible palette is an interpolation of the two.
struct AppColorsExtension {
    QColor primary;
    QColor primaryDark;
    QColor accent;
    QColor secondary;
    QColor surface;
    QColor background;
    QColor card;
    QColor textPrimary;
    QColor textSecondary;
    QColor error;
    QColor warning;
    QColor success;
    QColor border;
    QColor contrast;
    double glassFillOpacity = 0;
    double glassBorderOpacity = 0;
    double glassBlur = 0;
    AppGradient primaryGradient;
    AppGradient backgroundGradient;

    static const AppColorsExtension& light();
    static const AppColorsExtension& dark();

    // The palette `t` of the way from this one to `other`: colours channel by channel, numbers
    // linearly, gradients switch over at t = 0.5 (and stay on this side when t is not a number).
    AppColorsExtension lerp(const AppColorsExtension& other, double t) const;

    bool operator==(const AppColorsExtension&) const = default;
};

// `color` with its alpha channel replaced by `opacity` (0..1, rounded to 0..255), never
// multiplied into the alpha it had.
QColor withOpacity(QColor color, double opacity);

// Channel-by-channel linear interpolation of two colours, alpha included.
QColor lerpColor(const QColor& a, const QColor& b, double t);

}  // namespace zorva
