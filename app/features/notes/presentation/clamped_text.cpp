/*
 * Wraps plain text to a width, cuts it after a number of lines, and measures or paints the result.
 * lines() decides what is shown, and both height() and draw() go through it and through the same
 * line height, so the space a layout reserves matches what is painted at that width. The widget
 * adds a colour and reports its height for a width, wrapping afresh on each request.
 */
#include "app/features/notes/presentation/clamped_text.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace zorva {

namespace {

// The height a shown line takes: a line in a script the font lacks is drawn in a fallback font,
// whose ascent and descent may be larger than the font's own (an Arabic line in a Latin font was
// cut in half by a box of the Latin line's height).
int lineHeight(const QString& line, const QFont& font)
{
    // The font's own spacing is the lower limit, so ordinary lines keep an even pitch and only a
    // line with a taller fallback font grows.
    const int own = QFontMetrics(font).lineSpacing();
    if (line.isEmpty())
        return own;
    QTextLayout layout(line, font);
    QTextOption option;
    // The line was already cut to fit, so it is measured as one piece; wrapping again could
    // measure just its first part.
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    const QTextLine shown = layout.createLine();
    layout.endLayout();
    return shown.isValid() ? std::max(own, int(std::ceil(shown.height()))) : own;
}

}  // namespace

// Each paragraph is laid out by itself, and its lines are added until the last allowed one is
// reached with text still to come; that line is elided and ends the result.
QStringList ClampedText::lines(const QString& text, const QFont& font, int width, int maxLines)
{
    QStringList out;
    // A widget without a width yet shows no lines and so has height 0.
    if (text.isEmpty() || maxLines <= 0 || width <= 0)
        return out;
    const QFontMetrics metrics(font);
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString& paragraph = paragraphs.at(p);
        QTextLayout layout(paragraph, font);
        QTextOption option;
        // Breaks between words, and inside a word only when the word alone is wider than the line.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<QPair<int, int>> spans;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            spans.append({line.textStart(), line.textLength()});
        }
        layout.endLayout();
        // An empty paragraph still takes a line, so blank lines in a note are kept and count
        // towards `maxLines`.
        if (spans.isEmpty())
            spans.append({0, 0});
        for (qsizetype i = 0; i < spans.size(); ++i) {
            // With "a", "b", "c" as paragraphs and `maxLines` 2, "b" is reached with one line in
            // `out`, so it is the last allowed, and "c" makes `moreAfter` true: the result is "a",
            // "b…".
            const bool lastAllowed = out.size() == maxLines - 1;
            const bool moreAfter = i + 1 < spans.size() || p + 1 < paragraphs.size();
            if (lastAllowed && moreAfter) {
                // The rest of the text goes into the last line, cut with an ellipsis.
                const QString rest = paragraph.mid(spans.at(i).first).trimmed();
                QString elided = metrics.elidedText(rest, Qt::ElideRight, width);
                // When the rest of this paragraph fits, eliding changes nothing although later
                // paragraphs are cut. The ellipsis is then added by hand, and the text elided
                // again in case the extra character no longer fits.
                if (!elided.endsWith(QChar(0x2026)))
                    elided = metrics.elidedText(rest + QChar(0x2026), Qt::ElideRight, width);
                out.append(elided);
                return out;
            }
            out.append(paragraph.mid(spans.at(i).first, spans.at(i).second).trimmed());
        }
    }
    return out;
}

int ClampedText::height(const QString& text, const QFont& font, int width, int maxLines)
{
    int total = 0;
    for (const QString& line : lines(text, font, width, maxLines))
        total += lineHeight(line, font);
    return total;
}

int ClampedText::draw(QPainter& painter, const QRect& box, const QString& text, const QFont& font, int maxLines,
                      Qt::LayoutDirection direction)
{
    const QStringList shown = lines(text, font, box.width(), maxLines);
    painter.save();
    painter.setFont(font);
    int y = box.top();
    // The painter of a right-to-left widget mirrors the alignment by itself.
    Q_UNUSED(direction);
    const int align = Qt::AlignLeft | Qt::AlignTop;
    for (const QString& line : shown) {
        // Must be the same measure height() sums up, or the last lines would fall outside the
        // reserved box.
        const int height = lineHeight(line, font);
        painter.drawText(QRect(box.left(), y, box.width(), height), align | Qt::TextSingleLine, line);
        y += height;
    }
    painter.restore();
    return y - box.top();
}

ClampedTextView::ClampedTextView(const QString& text, const QFont& font, int maxLines, QWidget* parent)
    : QWidget(parent), text_(text), font_(font), maxLines_(maxLines)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Wrapping ties the height to the width, so the layout has to ask for the height at the width
    // it gives.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedTextView::setColor(const QColor& color)
{
    color_ = color;
    // A colour does not change the wrapping, so a repaint is enough and no new layout is
    // requested.
    update();
}

QStringList ClampedTextView::shownLines() const { return ClampedText::lines(text_, font_, width(), maxLines_); }

int ClampedTextView::heightForWidth(int width) const { return ClampedText::height(text_, font_, width, maxLines_); }

// 240 is only a starting width for a caller that has none to offer; the height is the one that
// belongs to it.
QSize ClampedTextView::sizeHint() const { return {240, heightForWidth(240)}; }

// A minimum height of 0 lets a tight layout squeeze the widget; what does not fit is clipped.
QSize ClampedTextView::minimumSizeHint() const { return {40, 0}; }

void ClampedTextView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color_);
    ClampedText::draw(painter, rect(), text_, font_, maxLines_, layoutDirection());
}

}  // namespace zorva
