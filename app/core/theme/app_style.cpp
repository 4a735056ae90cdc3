/*
 * A proxy over Qt's Fusion style that gives push buttons, line edits, scroll bars and tool tips
 * their own look and leaves other elements to the base. Sizes and rectangles come from the metric
 * and rect methods, colours from the widget's theme, which is looked up anew on each paint; the
 * button font alone is applied once, in `polish`. Geometry and painting have to agree: the scroll
 * bar is painted from the rectangle `subControlRect` returns, and a line edit's padding and panel
 * depend on the same frame test.
 */
#include "app/core/theme/app_style.h"

#include "app/core/theme/field_metrics.h"
#include "app/core/theme/theme_controller.h"

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>

namespace zorva {

namespace {

constexpr int kScrollBarExtent = 10;

enum class ButtonVariant { Elevated, Outlined, Text };

// The first match wins: a flat button is Text whatever its `buttonVariant` property says, then the
// property decides, and a missing or unknown value gives Elevated. Widget and option may both be
// null. Setting a dynamic property does not repaint by itself, so code that changes it on a
// visible button must also call `update()`.
ButtonVariant variantOf(const QWidget* widget, const QStyleOption* option)
{
    if (auto* btn = qobject_cast<const QPushButton*>(widget); btn && btn->isFlat())
        return ButtonVariant::Text;
    if (auto* b = qstyleoption_cast<const QStyleOptionButton*>(option); b && (b->features & QStyleOptionButton::Flat))
        return ButtonVariant::Text;
    if (widget) {
        const QString v = widget->property("buttonVariant").toString();
        if (v == QLatin1String("outlined"))
            return ButtonVariant::Outlined;
        if (v == QLatin1String("text"))
            return ButtonVariant::Text;
    }
    return ButtonVariant::Elevated;
}

const ThemeData& themeFor(const QWidget* widget) { return themeOf(widget); }

// A pen straddles its path, so the path is moved in by half the width to keep the whole stroke
// inside `rect`. With width 2 and radius 10 the path lies 1 inside and has radius 9, which leaves
// the outer edge at radius 10. Width 0 has to return early because Qt draws a zero-width pen as a
// one-pixel line.
void strokeRounded(QPainter* p, const QRectF& rect, qreal radius, const QColor& color, qreal width)
{
    if (width <= 0 || color.alpha() == 0)
        return;
    const qreal half = width / 2;
    p->setPen(QPen(color, width));
    p->setBrush(Qt::NoBrush);
    p->drawRoundedRect(rect.adjusted(half, half, -half, -half), radius - half, radius - half);
}

}  // namespace

// The proxy takes ownership of the Fusion style it is given.
AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void AppStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    // Without this attribute Qt does not repaint these widgets when the mouse enters or leaves,
    // and the hover shades painted below would appear late or stick.
    if (qobject_cast<QPushButton*>(widget) || qobject_cast<QLineEdit*>(widget) || qobject_cast<QScrollBar*>(widget))
        widget->setAttribute(Qt::WA_Hover);
    // This replaces a font set on the button before it was polished. Painting does not set the
    // font again, so a theme with another button font shows only after a new polish or an explicit
    // `setFont`.
    if (auto* button = qobject_cast<QPushButton*>(widget))
        button->setFont(themeFor(widget).buttonText.font());
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent: return kScrollBarExtent;
    case PM_ScrollBarSliderMin: return 32;
    case PM_ButtonShiftHorizontal:
    // The label stays in place while the button is down; the press shows as a shade laid over the
    // panel in `drawPrimitive`.
    case PM_ButtonShiftVertical: return 0;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returnData) const
{
    switch (hint) {
    case SH_ScrollBar_ContextMenu: return 0;
    // A left click in the groove moves the slider to that point instead of scrolling by a page.
    case SH_ScrollBar_LeftClickAbsolutePosition: return 1;
    default: return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QSize AppStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                 const QWidget* widget) const
{
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    switch (type) {
    case CT_PushButton: {
        const auto& theme = themeFor(widget);
        // The width starts from the bare contents, not from the base style's result, so the base's
        // own padding is not added to these 24 pixels a side: contents 60 wide give a button 108
        // wide. The height does keep the base's value when that exceeds the theme's minimum.
        s.setWidth(size.width() + 2 * 24);
        s.setHeight(qMax(s.height(), int(theme.buttonMinHeight)));
        break;
    }
    case CT_LineEdit: s.setHeight(qMax(s.height(), FieldMetrics::kLineEditHeight)); break;
    default: break;
    }
    return s;
}

QRect AppStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    if (element == SE_LineEditContents) {
        const QRect r = QProxyStyle::subElementRect(element, option, widget);
        auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        // Only a framed edit gets the side padding. A frameless one, such as an edit embedded in
        // another control, keeps the base's rectangle, just as `drawPrimitive` leaves its panel to
        // the base.
        if (frame && frame->lineWidth > 0)
            return option->rect.adjusted(FieldMetrics::kLineEditPadding, 0, -FieldMetrics::kLineEditPadding, 0);
        return r;
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

QRect AppStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                               const QWidget* widget) const
{
    if (control != CC_ScrollBar)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (!bar)
        return QProxyStyle::subControlRect(control, option, sub, widget);

    // No arrow buttons: the groove is the whole bar and the slider moves along all of it.
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const QRect r = bar->rect;
    const int length = horizontal ? r.width() : r.height();
    const int range = bar->maximum - bar->minimum;
    // With nothing to scroll the slider fills the whole bar and both page areas are empty.
    int sliderLength = length;
    if (range > 0) {
        // The slider takes the share of the bar that one page has of the whole content. For a
        // range of 300, a page step of 100 and a bar of 200 that is 100 * 200 / 400 = 50. The
        // product is taken in 64 bits because a long document could push it past an int.
        sliderLength = int(qint64(bar->pageStep) * length / (range + bar->pageStep));
        // On a bar shorter than the minimum slider, the lower bound shrinks to the bar's length,
        // since `qBound` needs its lower bound to be no greater than its upper one.
        sliderLength = qBound(qMin(pixelMetric(PM_ScrollBarSliderMin, option, widget), length), sliderLength, length);
    }
    // The slider travels over what it leaves free, so at the maximum it ends flush with the bar.
    // In the example above it has 150 pixels to move: position 150 of 300 starts it at 75, with 75
    // pixels of page area on either side.
    const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - sliderLength,
                                              bar->upsideDown);
    auto along = [&](int from, int len) {
        return horizontal ? QRect(r.left() + from, r.top(), len, r.height())
                          : QRect(r.left(), r.top() + from, r.width(), len);
    };
    switch (sub) {
    case SC_ScrollBarSlider: return along(start, sliderLength);
    case SC_ScrollBarSubPage: return along(0, start);
    case SC_ScrollBarAddPage: return along(start + sliderLength, length - start - sliderLength);
    case SC_ScrollBarGroove: return r;
    // Empty rectangles contain no point, so no click can land on a line button.
    case SC_ScrollBarAddLine:
    case SC_ScrollBarSubLine:
    case SC_ScrollBarFirst:
    case SC_ScrollBarLast: return {};
    default: return QProxyStyle::subControlRect(control, option, sub, widget);
    }
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const
{
    // In this switch `return` means the element is finished, while `break` hands it to the base
    // style after the switch.
    switch (element) {
    case PE_PanelButtonCommand: {
        if (!qobject_cast<const QPushButton*>(widget))
            break;  // combo boxes and tool buttons keep the neutral look
        const auto& theme = themeFor(widget);
        const auto& c = theme.colors;
        const bool enabled = option->state & State_Enabled;
        // A checked button counts as pressed, so it keeps the stronger shade for as long as it is
        // on.
        const bool pressed = option->state & (State_Sunken | State_On);
        const bool hovered = option->state & State_MouseOver;
        const QRectF rect = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = theme.buttonRadius;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        switch (variantOf(widget, option)) {
        case ButtonVariant::Elevated: {
            // `withOpacity` sets the alpha outright, so a disabled button is the primary colour at
            // 30%, whatever background the theme gives enabled ones.
            QColor fill = enabled ? theme.elevatedBackground : withOpacity(c.primary, 0.3);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(rect, radius, radius);
            if (enabled && (pressed || hovered)) {
                // The shade is a second, translucent coat over the fill, and pressed wins over
                // hovered. The other two variants have no fill, so they are tinted with the
                // primary colour instead.
                painter->setBrush(withOpacity(QColor(Qt::white), pressed ? 0.16 : 0.08));
                painter->drawRoundedRect(rect, radius, radius);
            }
            strokeRounded(painter, rect, radius, theme.elevatedSide, 1);
            break;
        }
        case ButtonVariant::Outlined:
            if (enabled && (pressed || hovered)) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(withOpacity(c.primary, pressed ? 0.12 : 0.06));
                painter->drawRoundedRect(rect, radius, radius);
            }
            strokeRounded(painter, rect, radius, theme.outlinedSide, 1);
            break;
        case ButtonVariant::Text:
            if (enabled && (pressed || hovered)) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(withOpacity(c.primary, pressed ? 0.12 : 0.06));
                painter->drawRoundedRect(rect, radius, radius);
            }
            break;
        }
        // A mouse click gives focus too, so the ring also asks for the state Qt sets once focus
        // has been moved by keyboard.
        if (option->state & State_HasFocus && option->state & State_KeyboardFocusChange)
            strokeRounded(painter, rect.adjusted(-1, -1, 1, 1), radius + 1, withOpacity(c.primary, 0.6), 2);
        painter->restore();
        return;
    }
    case PE_FrameFocusRect:
        if (qobject_cast<const QPushButton*>(widget))
            return;  // the button's panel shows keyboard focus itself
        break;
    case PE_PanelLineEdit: {
        auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (!frame || frame->lineWidth <= 0)
            break;
        const auto& in = themeFor(widget).inputDecoration;
        const bool focused = option->state & State_HasFocus;
        const bool error = widget && widget->property("hasError").toBool();
        // The error state picks the pair of borders and focus picks within it, so a focused field
        // in error still shows as an error. As with `buttonVariant`, changing `hasError` needs an
        // `update()` to be seen.
        const FieldBorder& border = error ? (focused ? in.focusedErrorBorder : in.errorBorder)
                                          : (focused ? in.focusedBorder : in.enabledBorder);
        const QRectF rect = QRectF(option->rect);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(in.fill);
        painter->drawRoundedRect(rect, border.radius, border.radius);
        strokeRounded(painter, rect, border.radius, border.color, border.width);
        painter->restore();
        return;
    }
    case PE_FrameLineEdit: return;  // drawn with the panel
    case PE_PanelTipLabel:
        // A quiet card, not the platform's high-contrast frame.
        painter->fillRect(option->rect, option->palette.color(QPalette::ToolTipBase));
        painter->setPen(option->palette.color(QPalette::Mid));
        // The half-pixel inset centres the one-pixel line on the outermost pixels; on the bare
        // rectangle its right and bottom edges would fall outside.
        painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    default: break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void AppStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const
{
    if (element == CE_PushButtonLabel) {
        if (auto* b = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            const auto& theme = themeFor(widget);
            // The option is const, so the label colour goes into the palette of a copy, which the
            // base style or the right-to-left method below then draws with.
            QStyleOptionButton copy(*b);
            const bool enabled = option->state & State_Enabled;
            QColor text = variantOf(widget, option) == ButtonVariant::Elevated ? theme.elevatedForeground
                                                                               : theme.outlinedForeground;
            if (!enabled)
                text = withOpacity(text, 0.6);
            copy.palette.setColor(QPalette::ButtonText, text);
            // Only an icon and a text together need the special layout; a label with just one of
            // them goes to the base style.
            if (copy.direction == Qt::RightToLeft && !copy.icon.isNull() && !copy.text.isEmpty()) {
                drawRightToLeftButtonLabel(copy, painter);
                return;
            }
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void AppStyle::drawRightToLeftButtonLabel(const QStyleOptionButton& button, QPainter* painter) const
{
    // Qt's own label puts the icon at the right of the centred pair and aligns the text with a
    // plain right, which a right-to-left painter turns back into a left: the text would land at
    // the far left edge, away from its icon. The same pair, with the text's alignment absolute.
    const QRect area = button.rect;
    const bool enabled = button.state & State_Enabled;
    QIcon::Mode mode = enabled ? QIcon::Normal : QIcon::Disabled;
    if (mode == QIcon::Normal && (button.state & State_HasFocus))
        mode = QIcon::Active;
    const QIcon::State state = (button.state & State_On) ? QIcon::On : QIcon::Off;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = button.icon.pixmap(button.iconSize, ratio, mode, state);
    const QSize iconSize = pixmap.isNull() ? QSize() : pixmap.deviceIndependentSize().toSize();
    const int spacing = 4;
    // The text gives way, not the icon: in an area 120 wide with a 16-pixel icon it gets 120 - 16
    // - 4 - 8 = 92 pixels and is elided beyond that. In a very narrow button the limit stops at 0.
    const QString label = button.fontMetrics.elidedText(
        button.text, Qt::ElideRight, std::max(0, area.width() - iconSize.width() - spacing - 8), Qt::TextShowMnemonic);
    const int textWidth = button.fontMetrics.horizontalAdvance(label);
    const int pairWidth = iconSize.width() + spacing + textWidth;
    // Text and icon are centred as one block with the text on the left. With 50 pixels of text in
    // that same area the pair is 70 wide, so the text starts at 25 and the icon at 79. A pair too
    // wide for the area starts at its left edge.
    const int left = area.left() + std::max(0, (area.width() - pairWidth) / 2);
    const QRect textRect(left, area.top(), textWidth + 1, area.height());
    const QRect iconRect(textRect.right() + spacing, area.top() + (area.height() - iconSize.height()) / 2,
                         iconSize.width(), iconSize.height());
    painter->drawPixmap(iconRect, pixmap);
    const int flags = Qt::AlignAbsolute | Qt::AlignRight | Qt::AlignVCenter | Qt::TextShowMnemonic;
    // ButtonText is the role `drawControl` recoloured in the copied palette, so the text takes the
    // variant's colour, faded when disabled.
    proxy()->drawItemText(painter, textRect, flags, button.palette, enabled, label, QPalette::ButtonText);
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                  const QWidget* widget) const
{
    if (control == CC_ScrollBar) {
        auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!bar)
            return;
        const auto& c = themeFor(widget).colors;
        // This is the rectangle the scroll bar also uses to find what the mouse is on, so the
        // painted slider and the one that can be dragged stay together.
        const QRect slider = subControlRect(control, option, SC_ScrollBarSlider, widget);
        const bool active =
            (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & (State_MouseOver | State_Sunken));
        const bool hovered = bar->state & State_MouseOver;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        // The inset affects the painting only: on a bar 10 wide the pill is 6 wide with radius 3,
        // while the full width still takes the mouse.
        const QRectF pill = QRectF(slider).adjusted(2, 2, -2, -2);
        const qreal radius = qMin(pill.width(), pill.height()) / 2;
        // Three strengths of one colour: strongest with the mouse on the slider or dragging it,
        // weaker with the mouse elsewhere on the bar, faintest at rest.
        painter->setBrush(withOpacity(c.contrast, active ? 0.35 : hovered ? 0.25 : 0.18));
        painter->drawRoundedRect(pill, radius, radius);
        painter->restore();
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

}  // namespace zorva
