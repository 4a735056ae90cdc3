/*
 * Lays out a centred column of texts and an optional action, and paints a breathing emblem above
 * them. The emblem is no widget of its own: an empty slot in the layout reserves its place, and
 * the view paints circle, glow and icon there. Each animation step repaints just the area around
 * the slot, and painting reads the current value to set scale and glow. Text colours are pushed
 * into the text blocks when palette or parent change, while emblem colours are resolved at each
 * paint.
 */
#include "app/core/theme/empty_state_view.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/effects.h"
#include "app/core/theme/shown_animation.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace zorva {

namespace {
constexpr int kEmblem = 96;
// Both the painting and the repainted area use these two glow values; if they drifted apart, the
// glow could be cut off or leave traces.
constexpr qreal kGlowBlur = 28;
constexpr qreal kGlowSpread = 4;

}  // namespace

EmptyStateView::EmptyStateView(char32_t icon, const QString& title, const std::optional<QString>& subtitle,
                               QWidget* action, QList<ThemedColor> colors, QWidget* parent)
    : QWidget(parent), icon_(icon), colors_(std::move(colors)), breath_(new ShownAnimation(this, kBreathMs, true))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 0, 32, 0);
    outer->setSpacing(0);
    // This stretch and the equal one at the end share the spare height, which centres the column.
    outer->addStretch(1);

    emblemSlot_ = new QWidget(this);
    emblemSlot_->setFixedSize(kEmblem, kEmblem);
    emblemSlot_->setAttribute(Qt::WA_TransparentForMouseEvents);
    outer->addWidget(emblemSlot_, 0, Qt::AlignHCenter);
    outer->addSpacing(24);

    title_ = new TextBlock(title, TextStyle{17, 600, 0, {}}, Qt::AlignHCenter, this);
    title_->setObjectName(QStringLiteral("emptyStateTitle"));
    outer->addWidget(title_);
    if (subtitle) {
        outer->addSpacing(8);
        subtitle_ = new TextBlock(*subtitle, TextStyle{13, 400, 1.4, {}}, Qt::AlignHCenter, this);
        subtitle_->setObjectName(QStringLiteral("emptyStateSubtitle"));
        outer->addWidget(subtitle_);
    }
    if (action) {
        outer->addSpacing(20);
        outer->addWidget(action, 0, Qt::AlignHCenter);
    }
    outer->addStretch(1);

    // The text blocks were made without a colour and get it here.
    recolor();
    connect(breath_, &ShownAnimation::valueChanged, this, [this] { update(emblemDirtyRect()); });
    breath_->setFrameInterval(kBreathFrameMs);
    breath_->setRestAfter(kBreathRestMs);
    breath_->setWanted(true);
}

// Sizes, weights and line heights repeat those of the constructor, since the whole style is
// replaced; a change must be made in both places.
void EmptyStateView::recolor()
{
    const auto& c = AppColors::of(this);
    title_->setStyle(TextStyle{17, 600, 0, c.textPrimary});
    if (subtitle_)
        subtitle_->setStyle(TextStyle{13, 400, 1.4, c.textSecondary});
}

void EmptyStateView::changeEvent(QEvent* event)
{
    // A new parent can bring another theme, so it counts like a palette change.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        recolor();
    QWidget::changeEvent(event);
}

QRect EmptyStateView::emblemRect() const { return emblemSlot_->geometry(); }

double EmptyStateView::breath() const { return breath_->value(); }

// The glow reaches 54 beyond the circle, and the extra 8 leaves room for the scaling: at 1.05, the
// 48 + 54 from the centre grow to about 107, within the 48 + 62 = 110 repainted.
QRect EmptyStateView::emblemDirtyRect() const
{
    const int reach = int(BoxShadow{Qt::black, {}, kGlowBlur, kGlowSpread}.extent() + 8);
    return emblemRect().adjusted(-reach, -reach, reach, reach);
}

void EmptyStateView::paintEvent(QPaintEvent*)
{
    const auto& c = AppColors::of(this);
    QList<QColor> colors;
    for (const ThemedColor& color : colors_)
        colors << color.resolve(this);
    if (colors.isEmpty())
        colors << c.primary;
    const double v = breath_->value();
    // The sine is 0 at both ends and 1 in the middle, so one run of v from 0 to 1 grows the emblem
    // to 1.05 and back, while the glow's opacity climbs from 0.35 to 0.6.
    const qreal scale = 1 + 0.05 * std::sin(M_PI * v);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(emblemRect());
    // Moving the centre to the origin and back makes the emblem grow around its middle and not
    // from the view's corner. Glow, rim and icon are drawn under the same transform.
    p.translate(circle.center());
    p.scale(scale, scale);
    p.translate(-circle.center());

    paintBoxShadow(p, circle, CornerRadii::all(kEmblem / 2.0),
                   BoxShadow{withOpacity(colors.first(), 0.35 + 0.25 * v), QPointF(0, 0), kGlowBlur, kGlowSpread});
    // One colour is a plain fill: a gradient between equal stops costs a colour table per paint.
    QBrush fill(colors.first());
    if (colors.size() > 1) {
        QLinearGradient gradient(circle.topLeft(), circle.bottomRight());
        // Spreads the stops evenly: three colours sit at 0, 0.5 and 1. The test for more than one
        // colour also keeps the divisor from being 0.
        for (int i = 0; i < colors.size(); ++i)
            gradient.setColorAt(qreal(i) / (colors.size() - 1), colors[i]);
        fill = QBrush(gradient);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);
    // The light rim two pixels wide inside the edge, filled as a ring: the raster engine strokes
    // a curve far more slowly than it fills one, and the page is painted whole on every visit.
    QPainterPath rim;
    rim.addEllipse(circle);
    rim.addEllipse(circle.adjusted(2, 2, -2, -2));
    rim.setFillRule(Qt::OddEvenFill);
    p.fillPath(rim, withOpacity(QColor(Qt::white), 0.18));
    paintIcon(p, circle, icon_, 42, Qt::white);
}

}  // namespace zorva
