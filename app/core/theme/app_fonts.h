#pragma once

#include <QFont>
#include <QString>

class QPainter;
class QRectF;
class QColor;
class QIcon;

namespace zorva {

// The typefaces the application ships inside its own resources: Inter (400, 500, 600, 700) for
// text and the Material Icons glyph font, registered under a family name of its own so that no
// system copy of it is drawn from. Nothing is downloaded.
class AppFonts {
public:
    static const QString& interFamily();
    static const QString& iconFamily();

    // Registers the shipped fonts with the font database; idempotent. Returns false when a font
    // could not be registered (the application then falls back to the default family and logs it).
    static bool ensureLoaded();
    // Starts ensureLoaded and the font database's first scan on a worker thread, so that start-up
    // goes on meanwhile; ensureLoaded and the fonts below wait for that work if it is not done.
    static void loadInBackground();

    // Inter at `pixelSize` logical pixels and a CSS weight (400 regular ... 700 bold).
    static QFont inter(qreal pixelSize, int weight = 400);
    // The icon font at `pixelSize` logical pixels.
    static QFont icons(qreal pixelSize);
};

// Code points of the Material Icons glyphs the application draws.
namespace MaterialIcons {
inline constexpr char32_t bubbleChart = 0xE6DD;
inline constexpr char32_t wbTwilight = 0xE1C6;
inline constexpr char32_t eco = 0xEA35;
inline constexpr char32_t star = 0xE838;
inline constexpr char32_t favorite = 0xE87D;
inline constexpr char32_t nightlightRound = 0xEF5E;
inline constexpr char32_t wbSunny = 0xE430;
inline constexpr char32_t remove = 0xE15B;
inline constexpr char32_t cropSquare = 0xE3C6;
inline constexpr char32_t close = 0xE5CD;
inline constexpr char32_t email = 0xE0BE;
inline constexpr char32_t lock = 0xE897;
inline constexpr char32_t visibility = 0xE8F4;
inline constexpr char32_t visibilityOff = 0xE8F5;
inline constexpr char32_t inbox = 0xE156;
inline constexpr char32_t search = 0xE8B6;
inline constexpr char32_t person = 0xE7FD;
inline constexpr char32_t notifications = 0xE7F4;
inline constexpr char32_t lightMode = 0xE518;
inline constexpr char32_t darkMode = 0xE51C;
inline constexpr char32_t mic = 0xE029;
// Glyphs that point along the reading direction; drawn mirrored right to left.
inline constexpr char32_t arrowBack = 0xE5C4;
inline constexpr char32_t arrowForward = 0xE5C8;
inline constexpr char32_t chevronLeft = 0xE5CB;
inline constexpr char32_t chevronRight = 0xE5CC;
inline constexpr char32_t send = 0xE163;
inline constexpr char32_t reply = 0xE15E;
inline constexpr char32_t forward = 0xE154;
inline constexpr char32_t logout = 0xE9BA;
}  // namespace MaterialIcons

// True for glyphs that point along the reading direction (arrows, chevrons, send, reply,
// sign-out...), which a right-to-left interface shows mirrored.
bool isDirectionalIcon(char32_t glyph);

// Draws `glyph` of the icon font, `pixelSize` high, centred in `box`; a directional glyph is
// mirrored when the painter runs right to left (a painter on a widget takes the widget's
// direction, any other the application's).
void paintIcon(QPainter& painter, const QRectF& box, char32_t glyph, qreal pixelSize, const QColor& color);

// An icon made from a glyph, for buttons and actions, in the application's current direction
// (screens rebuild their icons when the language, and so the direction, changes).
QIcon materialIcon(char32_t glyph, const QColor& color, int pixelSize = 24);

}  // namespace zorva
