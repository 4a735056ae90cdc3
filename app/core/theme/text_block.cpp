#include "app/core/theme/text_block.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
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

void TextBlock::forgetLayout()
{
    drawn_ = Drawn{};
    heights_.clear();
}

void TextBlock::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    forgetLayout();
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
    forgetLayout();
    updateGeometry();
    update();
}

qreal TextBlock::layout(qreal width, QPainter* painter) const
{
    if (painter && drawn_.width == width) {
        for (const auto& paragraph : drawn_.paragraphs)
            paragraph->draw(painter, QPointF());
        return drawn_.height;
    }
    if (!painter) {
        if (drawn_.width == width)
            return drawn_.height;
        if (const auto known = heights_.constFind(width); known != heights_.cend())
            return *known;
    }
    // A few widths are enough for any layout pass; a block resized by hand through many widths
    // starts over rather than growing.
    if (heights_.size() > 8)
        heights_.clear();
    Drawn fresh;
    fresh.width = width;
    const QFont font = style_.font();
    const QFontMetricsF fm(font);
    const qreal line = style_.height > 0 ? style_.size * style_.height : fm.lineSpacing();
    // Half of the extra leading goes above the glyphs, half below.
    const qreal lead = (line - fm.height()) / 2;
    qreal y = 0;
    for (const QString& paragraph : text_.split(QLatin1Char('\n'))) {
        auto shaped = std::make_unique<QTextLayout>(paragraph, font);
        QTextLayout& layout = *shaped;
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // The text layout aligns each line itself, mirrored for a right-to-left interface
        // (leading is the right edge there); positioning lines by hand as well would push
        // right-to-left text out of the box.
        option.setTextDirection(layoutDirection());
        option.setAlignment(QStyle::visualAlignment(layoutDirection(), alignment_ & Qt::AlignHorizontal_Mask));
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(width);
            // A script Inter lacks comes from a fallback font that may be taller than the
            // style's line; the line then grows so that nothing is clipped.
            const qreal tall = l.height() - fm.height();
            if (tall > 0) {
                l.setPosition(QPointF(0, y + std::max<qreal>(lead, 0)));
                y += std::max(line, l.height());
            } else {
                l.setPosition(QPointF(0, y + lead));
                y += line;
            }
        }
        layout.endLayout();
        if (painter)
            layout.draw(painter, QPointF());
        fresh.paragraphs.push_back(std::move(shaped));
    }
    fresh.height = std::ceil(y);
    heights_.insert(width, fresh.height);
    const qreal height = fresh.height;
    if (painter)
        drawn_ = std::move(fresh);
    return height;
}

int TextBlock::heightForWidth(int width) const { return int(layout(width, nullptr)); }

QSize TextBlock::sizeHint() const
{
    const QFontMetricsF fm(style_.font());
    qreal widest = 0;
    for (const QString& paragraph : text_.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(paragraph));
    const int w = int(std::ceil(std::min<qreal>(widest, 480)));
    // Once a layout has given the block its width, the height is that of the text wrapped to it:
    // the height is fixed, so layouts take it from here rather than from heightForWidth().
    return QSize(w, heightForWidth(testAttribute(Qt::WA_Resized) ? width() : w));
}

void TextBlock::resizeEvent(QResizeEvent* event)
{
    if (heightForWidth(width()) != height())
        updateGeometry();
    QWidget::resizeEvent(event);
}

void TextBlock::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange) {
        forgetLayout();
        update();
    }
    QWidget::changeEvent(event);
}

QSize TextBlock::minimumSizeHint() const { return QSize(0, heightForWidth(width() > 0 ? width() : 200)); }

void TextBlock::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(color_ ? color_->resolve(this) : style_.color);
    layout(width(), &p);
}

}  // namespace zorva
