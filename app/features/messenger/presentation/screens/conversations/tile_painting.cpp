/*
 * Paints glows, round avatars and gradient pills, and picks the letter an avatar shows. Avatars
 * and pills draw their glow first and their own shape over it, because the glow's shells also
 * cover the box itself. Painter state is saved and restored around the drawing, so the caller's
 * pen, brush and font survive.
 */
#include "app/features/messenger/presentation/screens/conversations/tile_painting.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"

#include <QPainter>

#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>

namespace zorva::tile_painting {

// Does not switch antialiasing on itself; both callers here do so beforehand. An invalid colour,
// or a spread or opacity of 0 or less, draws nothing.
void paintGlow(QPainter& p, const QRectF& box, const QColor& color, double spread, double opacity)
{
    if (!color.isValid() || spread <= 0 || opacity <= 0)
        return;
    p.save();
    p.setPen(Qt::NoPen);
    // Concentric shells with falling alpha: a cheap blur that stays the same at any scale.
    const int steps = 6;
    // Runs from the outermost shell inwards, and the overlaps add up towards the box. With spread
    // 4 and opacity 0.30 the first shell grows by 4 at alpha about 0.016, the last by 0.67 at
    // about 0.094.
    for (int i = steps; i >= 1; --i) {
        const double grow = spread * i / steps;
        const QRectF shell = box.adjusted(-grow, -grow, grow, grow);
        const double a = opacity * (1.0 - double(i) / (steps + 1)) / steps * 2.2;
        p.setBrush(withOpacity(color, std::min(1.0, a)));
        const double radius = shell.height() / 2;
        p.drawRoundedRect(shell, radius, radius);
    }
    p.restore();
}

void paintAvatar(QPainter& p, const QRectF& box, const QColor& accent, const QString& letter, char32_t glyph, bool glow)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (glow)
        paintGlow(p, box, accent, 4, 0.30);
    // A box 44 wide gets a ring of 2; below 33 the minimum of 1.5 applies.
    const double ring = std::max(1.5, box.width() / 22.0);
    p.setPen(QPen(accent, ring));
    p.setBrush(Qt::NoBrush);
    // The pen is centred on the outline, so half its width is taken off to keep the ring inside
    // the box.
    p.drawEllipse(box.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));

    // Leaves a gap as wide as the ring: a 44 box with a ring of 2 holds a disc of 36.
    const QRectF inner = box.adjusted(ring * 2, ring * 2, -ring * 2, -ring * 2);
    QRadialGradient fill(inner.center() - QPointF(inner.width() * 0.2, inner.height() * 0.25), inner.width() * 0.8);
    // Darker towards the edge, so that white letters stay readable on the light accents too.
    fill.setColorAt(0, accent);
    fill.setColorAt(1, accent.darker(150));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(inner);

    // A glyph other than 0 wins, and the letter is then ignored.
    if (glyph) {
        paintIcon(p, inner, glyph, inner.height() * 0.52, Qt::white);
    } else {
        p.setFont(AppFonts::inter(inner.height() * 0.42, 600));
        p.setPen(withOpacity(Qt::black, 0.25));
        // A faint black copy one unit lower serves as the letter's shadow.
        p.drawText(inner.translated(0, 1), Qt::AlignCenter, letter);
        p.setPen(Qt::white);
        p.drawText(inner, Qt::AlignCenter, letter);
    }
    p.restore();
}

void paintPill(QPainter& p, const QRectF& box, const QColor& from, const QColor& to, const QColor& glowColor,
               double pulse)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A pulse of 0 gives spread 3 and opacity 0.35, a pulse of 1 gives 7 and 0.75.
    if (glowColor.isValid())
        paintGlow(p, box, glowColor, 3 + 4 * pulse, 0.35 + 0.40 * pulse);
    QLinearGradient fill(box.topLeft(), box.topRight());
    fill.setColorAt(0, from);
    fill.setColorAt(1, to);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const double radius = box.height() / 2;
    p.drawRoundedRect(box, radius, radius);
    p.restore();
}

QString avatarLetter(const QString& title)
{
    if (title.isEmpty())
        return QStringLiteral("?");
    // A letter outside the basic plane is two code units; keep them together.
    const int length = title.at(0).isHighSurrogate() && title.size() > 1 ? 2 : 1;
    return title.left(length).toUpper();
}

}  // namespace zorva::tile_painting
