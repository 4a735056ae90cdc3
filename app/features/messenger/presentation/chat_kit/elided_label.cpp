/*
 * Draws one line of text, cutting its end with an ellipsis when space is short. setText keeps the
 * full line, and paintEvent shortens it anew for the current width, so widening the label brings
 * the text back.
 */
#include "app/features/messenger/presentation/chat_kit/elided_label.h"

#include <QPainter>

namespace zorva {

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text)
{
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (line == text_)
        return;
    text_ = line;
    // The width hint follows the text, so layouts must ask again.
    updateGeometry();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    return {fm.horizontalAdvance(text_), fm.height()};
}

// Zero width lets a layout squeeze the label below its text.
QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    const QString shown = fontMetrics().elidedText(text_, Qt::ElideRight, width());
    p.drawText(rect(), int(alignment_) | Qt::TextSingleLine, shown);
}

}  // namespace zorva
