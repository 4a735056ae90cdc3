#pragma once

#include <QRect>
#include <QRectF>
#include <QString>

class QLabel;
class QLayout;
class QPainter;
class QWidget;

namespace zorva {

// How a hand-painted row (a sheet's action, a picker's choice, a settings tile) places its parts:
// each is laid out from the left edge, as a left-to-right language reads, and placed through these,
// so that in a right-to-left language the icon or avatar starts the row at the right, the text
// follows it and a chevron or mark ends it at the left.

// `logical`, laid out from the left edge of `row`, placed from the reading start of `direction`.
QRect placedInRow(Qt::LayoutDirection direction, const QRect& row, const QRect& logical);
QRectF placedInRow(Qt::LayoutDirection direction, const QRectF& row, const QRectF& logical);
// The same within the widget's own rectangle, in its direction.
QRect placedInRow(const QWidget* row, const QRect& logical);
QRectF placedInRow(const QWidget* row, const QRectF& logical);

// The horizontal alignment at the reading start, or the reading end, of `direction`: absolute, so
// that a text keeps to that edge whatever script it is written in. Qt otherwise aligns a text by its
// own first letter, which sends a Latin name in an Arabic row to the far edge, away from its avatar.
Qt::Alignment readingStart(Qt::LayoutDirection direction);
Qt::Alignment readingEnd(Qt::LayoutDirection direction);

// Keeps a label's text at the reading start of the label's direction, now and after the language
// changes direction: a Latin name in an Arabic row sits beside its avatar instead of at the far edge,
// where a label aligns a text by its own first letter. The vertical alignment stays as it was.
void keepAtReadingStart(QLabel* label);

// Gives `layout` the margins `fromStart` (left meaning the reading start, right its end) in the
// direction of the widget it lays out, now and after the language changes direction. A layout keeps
// its margins where they are when it mirrors its items, so a row with room kept at its end for a
// painted mark would otherwise keep that room at the wrong side.
void setMarginsFromReadingStart(QLayout* layout, const QMargins& fromStart);

// Draws a row's text in `box` at the reading start of `direction` (or where `horizontal` says:
// readingStart, readingEnd or Qt::AlignHCenter), laid out as a line of the row's language whatever
// script it is written in: a Latin name in an Arabic row stays beside its avatar, an Arabic one in
// an English row too. `flags` adds the vertical alignment and the wrapping (Qt::TextWordWrap,
// Qt::TextSingleLine). Text put together from a translated sentence and a user's words is
// isolated first (bidi_text.h), so its punctuation keeps its place.
void drawRowText(QPainter& painter, const QRectF& box, const QString& text, Qt::LayoutDirection direction,
                 int flags = Qt::AlignVCenter | Qt::TextSingleLine, Qt::Alignment horizontal = {});

}  // namespace zorva
