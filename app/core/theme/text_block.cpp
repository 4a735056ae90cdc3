#include "app/core/theme/text_block.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace zorva {

TextBlock::TextBlock(const QString& text, const TextStyle& style, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), text_(text), style_(style), alignment_(alignment)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TextBlock::setText(const QString& text)
{
    text_ = text;
    updateGeometry();
    update();
}

void TextBlock::setColor(const ThemedColor& color)
{
    color_ = color;
    update();
}

void TextBlock::setStyle(const TextStyle& style)
{
    style_ = style;
    updateGeometry();
    update();
}

qreal TextBlock::layout(qreal width, QPainter* painter) const
{
    const QFont font = style_.font();
    const QFontMetricsF fm(font);
    const qreal line = style_.height > 0 ? style_.size * style_.height : fm.lineSpacing();
    // Half of the extra leading goes above the glyphs, half below.
    const qreal lead = (line - fm.height()) / 2;
    qreal y = 0;
    for (const QString& paragraph : text_.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(width);
            qreal x = 0;
            if (alignment_ & Qt::AlignHCenter)
                x = (width - l.naturalTextWidth()) / 2;
            else if (alignment_ & Qt::AlignRight)
                x = width - l.naturalTextWidth();
            l.setPosition(QPointF(x, y + lead));
            y += line;
        }
        layout.endLayout();
        if (painter)
            layout.draw(painter, QPointF());
    }
    return std::ceil(y);
}

int TextBlock::heightForWidth(int width) const
{
    return int(layout(width, nullptr));
}

QSize TextBlock::sizeHint() const
{
    const QFontMetricsF fm(style_.font());
    qreal widest = 0;
    for (const QString& paragraph : text_.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(paragraph));
    const int w = int(std::ceil(std::min<qreal>(widest, 480)));
    return QSize(w, heightForWidth(w));
}

QSize TextBlock::minimumSizeHint() const
{
    return QSize(0, heightForWidth(width() > 0 ? width() : 200));
}

void TextBlock::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(color_ ? color_->resolve(this) : style_.color);
    layout(width(), &p);
}

}  // namespace zorva
