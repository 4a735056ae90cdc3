/*
 * Draws the spinner, panel and action button by hand with QPainter and builds the page and outcome
 * layouts around shared text and glyph widgets. Colours are looked up again at each paint, so the
 * painted widgets keep no colour that could go stale after a theme change. The layout builders
 * leave titles, explanations and button labels empty for the caller to fill in through the
 * returned struct or the getters.
 */
#include "app/core/desktop/approval_widgets.h"

#include "app/core/desktop/hover_lift.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/shown_animation.h"
#include "app/core/theme/text_block.h"

#include <QPainter>
#include <QVBoxLayout>

namespace zorva {

namespace {
// The block starts without text or parent; adding it to a column already installed on a widget
// makes that widget its owner.
TextBlock* themedText(const TextStyle& style, const ThemedColor& color, Qt::Alignment alignment)
{
    auto* text = new TextBlock({}, style, alignment);
    text->setColor(color);
    return text;
}

constexpr int kButtonHeight = 48;
constexpr int kButtonRadius = 12;
constexpr int kGlyphSize = 20;
constexpr int kSmallSpinnerCycleMs = 900;
}  // namespace

SmallSpinner::SmallSpinner(int size, QWidget* parent) : QWidget(parent)
{
    setFixedSize(size, size);
    turn_ = new ShownAnimation(this, kSmallSpinnerCycleMs, false);
    // `update` has several overloads, so the one without arguments must be picked explicitly.
    connect(turn_, &ShownAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void SmallSpinner::setSpinning(bool spinning) { turn_->setWanted(spinning); }

// Reports what `setSpinning` last asked for, which is a separate question from whether the clock
// is running.
bool SmallSpinner::isSpinning() const { return turn_->isWanted(); }

void SmallSpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = AppColors::of(this).primary;
    // An eighth of the width but at least 2: a 16 px spinner gets a pen of 2, a 48 px one a pen of
    // 6.
    const qreal pen = std::max<qreal>(2, width() / 8.0);
    // A stroke is centred on its path, so half the pen is taken off each side to keep it inside
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    QColor track = color;
    track.setAlphaF(0.2);
    p.setPen(QPen(track, pen));
    p.drawEllipse(box);
    p.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock, so the
    // minus sign turns the arc clockwise. At value 0.25 this gives -1440; adding 90 * 16 makes 0,
    // and the arc runs 100 degrees clockwise from three o'clock.
    const int start = int(-turn_->value() * 360 * 16);
    p.drawArc(box, start + 90 * 16, -100 * 16);
}

void DetailPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = AppColors::of(this);
    p.setPen(QPen(withOpacity(c.border, 0.6), 1));
    p.setBrush(c.card);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kButtonRadius, kButtonRadius);
}

ActionButton::ActionButton(Look look, char32_t glyph, const ThemedColor& color, QWidget* parent)
    : HoverButton(parent), look_(look), glyph_(glyph), color_(color)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ActionButton::sizeHint() const
{
    // Must be the same font as in `paintEvent`, or the width asked for won't match the label
    // drawn.
    const QFontMetrics m(AppFonts::inter(15, 600));
    return {m.horizontalAdvance(text()) + kGlyphSize + 56, kButtonHeight};
}

// Leaves the label out, so a long text doesn't set the least width of the page.
QSize ActionButton::minimumSizeHint() const { return {kGlyphSize + 56, kButtonHeight}; }

void ActionButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    const auto& c = AppColors::of(this);
    const QColor base = color_.resolve(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor label;
    if (look_ == Look::Filled) {
        QColor fill = base;
        // Pressed is tested before hovered, since the pointer is normally over a button while it
        // is held down.
        if (isEnabled() && isDown())
            fill = fill.darker(115);
        else if (isEnabled() && isHovered())
            fill = fill.lighter(108);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(box, kButtonRadius, kButtonRadius);
        label = Qt::white;
    } else {
        // The wash goes down first so that the outline is drawn over it.
        if (isEnabled() && (isHovered() || isDown())) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(c.primary, isDown() ? 0.16 : 0.08));
            p.drawRoundedRect(box, kButtonRadius, kButtonRadius);
        }
        p.setPen(QPen(withOpacity(base, 0.35), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, kButtonRadius, kButtonRadius);
        label = base;
    }
    const QFont font = AppFonts::inter(15, 600);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text());
    const qreal total = kGlyphSize + 10 + textWidth;
    // Glyph, gap of 10 and label are centred as one group: with a width of 300 and a label of 90,
    // the total is 120, the glyph starts at 90 and the label at 120.
    const qreal left = (width() - total) / 2;
    paintIcon(p, QRectF(left, (height() - kGlyphSize) / 2.0, kGlyphSize, kGlyphSize), glyph_, kGlyphSize, label);
    p.setPen(label);
    p.setFont(font);
    p.drawText(QRectF(left + kGlyphSize + 10, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

namespace {

QVBoxLayout* pageColumn(QWidget* page)
{
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(0);
    return col;
}

}  // namespace

// The page has no parent, so the caller must place it in a layout or take ownership of it.
ApprovalPage makeApprovalPage(char32_t glyph)
{
    auto* page = new QWidget;
    QVBoxLayout* col = pageColumn(page);
    col->addWidget(new GlyphIcon(glyph, 48, &AppColorsExtension::primary), 0, Qt::AlignHCenter);
    col->addSpacing(16);
    TextBlock* title = themedText(TextStyle{24, 700, 1.25, {}}, &AppColorsExtension::textPrimary, Qt::AlignHCenter);
    col->addWidget(title);
    col->addSpacing(8);
    TextBlock* body = themedText(TextStyle{14, 400, 1.45, {}}, &AppColorsExtension::textSecondary, Qt::AlignHCenter);
    col->addWidget(body);
    return {page, col, title, body};
}

ApprovalOutcomeView::ApprovalOutcomeView(char32_t glyph, const ThemedColor& glyphColor, QWidget* parent)
    : QWidget(parent)
{
    QVBoxLayout* col = pageColumn(this);
    icon_ = new GlyphIcon(glyph, 48, glyphColor);
    col->addWidget(icon_, 0, Qt::AlignHCenter);
    col->addSpacing(16);
    title_ = themedText(TextStyle{20, 700, 1.3, {}}, &AppColorsExtension::textPrimary, Qt::AlignHCenter);
    title_->setObjectName(QStringLiteral("outcomeTitle"));
    col->addWidget(title_);
    col->addSpacing(28);
    button_ = new LoadingButton({});
    // The column holds the wrapper, while `button_` still points at the button itself for callers
    // to label and connect.
    col->addWidget(new HoverLift(button_, &AppColorsExtension::primary));
}

}  // namespace zorva
