/*
 * Keeps a button's enabled state, cursor, spinner and glow in step with two inputs, the busy flag
 * and the press handler. Both setters and a palette change end in refresh(), which derives
 * everything from isActive(), so new state belongs there and not in the setters. Painting reads
 * the same condition again, and the spinner's clock only asks for repaints.
 */
#include "app/core/theme/loading_button.h"

#include "app/core/theme/button_metrics.h"
#include "app/core/theme/progress_spinner.h"

#include "app/core/theme/effects.h"
#include "app/core/theme/shown_animation.h"
#include "app/core/theme/theme_controller.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zorva {

namespace {
// Length of one spinner cycle, in which the arc goes round twice and its length grows and shrinks
// once.
constexpr int kSpinnerCycleMs = 1333;
}  // namespace

LoadingButton::LoadingButton(const QString& label, QWidget* parent)
    : QAbstractButton(parent), spinner_(new ShownAnimation(this, kSpinnerCycleMs, false))
{
    setText(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    setFont(themeOf(this).buttonText.font());
    connect(spinner_, &ShownAnimation::valueChanged, this, [this] { update(); });
    // The handler is looked up at each click and not captured, so replacing it needs no new
    // connection. The check also keeps an empty std::function from being called, which would
    // throw.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (isActive())
            handler_();
    });
    shadow_ = new ShadowUnderlay(this);
    // The glow is repainted with whatever lies behind the button, drifting backdrops included.
    shadow_->setKeptAsPicture(true);
    // Runs last because it uses both the spinner and the shadow created above. With no handler set
    // yet, the button starts out disabled.
    refresh();
}

// The QPointer turns null if the underlay was destroyed earlier, and deleting null does nothing.
LoadingButton::~LoadingButton() { delete shadow_; }

void LoadingButton::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    refresh();
}

void LoadingButton::setPressHandler(std::function<void()> handler)
{
    // There is no early return as in setBusy(), because two std::function values cannot be
    // compared.
    handler_ = std::move(handler);
    refresh();
}

void LoadingButton::refresh()
{
    const bool active = isActive();
    // This sends an EnabledChange event back into changeEvent(), which reacts only to
    // PaletteChange, so refresh() does not call itself.
    setEnabled(active);
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    spinner_->setWanted(busy_);
    if (shadow_) {
        // The list stays empty while the button is inactive and is still handed over, which
        // replaces the glow of an earlier active state.
        std::vector<BoxShadow> shadows;
        if (active)
            shadows.push_back({withOpacity(AppColors::of(this).primary, 0.45), QPointF(0, ButtonMetrics::kGlowOffsetY),
                               ButtonMetrics::kGlowBlur, 0});
        shadow_->setShadows(std::move(shadows), CornerRadii::all(themeOf(this).buttonRadius));
    }
    update();
}

void LoadingButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) {
        refresh();  // the glow and the frame follow the theme
        // Both size hints take their height from the theme, so the layout has to ask for them
        // again.
        updateGeometry();
    }
    QAbstractButton::changeEvent(event);
}

QSize LoadingButton::sizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(text()) + 2 * ButtonMetrics::kLabelPadding, int(themeOf(this).buttonMinHeight));
}

QSize LoadingButton::minimumSizeHint() const
{
    // The width is fixed and ignores the label, so a layout may make the button narrower than
    // sizeHint() asks for.
    return QSize(ButtonMetrics::kMinWidth, int(themeOf(this).buttonMinHeight));
}

void LoadingButton::paintEvent(QPaintEvent*)
{
    const auto& c = AppColors::of(this);
    const bool active = isActive();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    const qreal radius = themeOf(this).buttonRadius;
    const QPainterPath shape = roundedRectPath(box, CornerRadii::all(radius));

    if (active)
        p.fillPath(shape, c.primaryGradient.toGradient(box));
    else
        p.fillPath(shape, withOpacity(c.primary, 0.3));
    if (active && (isDown() || underMouse()))
        p.fillPath(shape, withOpacity(QColor(Qt::white), isDown() ? 0.1 : 0.08));
    // A stroke is centred on its path. Moving the path in by half the border keeps the whole line
    // inside the widget, and taking the same amount off the radius keeps the corners parallel to
    // the fill's.
    constexpr qreal halfBorder = ButtonMetrics::kBorderWidth / 2;
    p.setPen(QPen(withOpacity(c.contrast, 0.08), ButtonMetrics::kBorderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(roundedRectPath(box.adjusted(halfBorder, halfBorder, -halfBorder, -halfBorder),
                               CornerRadii::all(radius - halfBorder)));
    if (hasFocus() && active) {
        constexpr qreal inset = ButtonMetrics::kFocusInset;
        p.setPen(QPen(withOpacity(QColor(Qt::white), 0.5), ButtonMetrics::kFocusWidth));
        p.drawPath(roundedRectPath(box.adjusted(inset, inset, -inset, -inset), CornerRadii::all(radius - inset)));
    }

    if (busy_) {
        // An indeterminate spinner: the arc turns and its length breathes between 20 and 270 degrees.
        // The ring's outer edge fills the spinner box, so the path runs half a stroke inside it.
        constexpr qreal side = ButtonMetrics::kSpinnerSize - ButtonMetrics::kSpinnerStroke;
        const QRectF ring(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        paintSpinnerArc(p, ring, spinner_->value(), Qt::white, ButtonMetrics::kSpinnerStroke);
        return;
    }
    // A button that cannot be pressed dims its label too: a full white label on the tinted fill
    // reads as a button that works.
    p.setPen(active ? QColor(Qt::white) : withOpacity(c.textPrimary, 0.5));
    p.setFont(font());
    p.drawText(box, Qt::AlignCenter, text());
}

}  // namespace zorva
