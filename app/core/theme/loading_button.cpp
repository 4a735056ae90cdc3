#include "app/core/theme/loading_button.h"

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
constexpr qreal kRadius = 12;
constexpr int kMinHeight = 52;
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
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (isActive())
            handler_();
    });
    shadow_ = new ShadowUnderlay(this);
    refresh();
}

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
    handler_ = std::move(handler);
    refresh();
}

void LoadingButton::refresh()
{
    const bool active = isActive();
    setEnabled(active);
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    spinner_->setWanted(busy_);
    if (shadow_) {
        std::vector<BoxShadow> shadows;
        if (active)
            shadows.push_back({withOpacity(AppColors::of(this).primary, 0.45), QPointF(0, 4), 16, 0});
        shadow_->setShadows(std::move(shadows), CornerRadii::all(kRadius));
    }
    update();
}

void LoadingButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        refresh();  // the glow follows the palette
    QAbstractButton::changeEvent(event);
}

QSize LoadingButton::sizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(text()) + 48, kMinHeight);
}

QSize LoadingButton::minimumSizeHint() const { return QSize(64, kMinHeight); }

void LoadingButton::paintEvent(QPaintEvent*)
{
    const auto& c = AppColors::of(this);
    const bool active = isActive();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    const QPainterPath shape = roundedRectPath(box, CornerRadii::all(kRadius));

    if (active)
        p.fillPath(shape, c.primaryGradient.toGradient(box));
    else
        p.fillPath(shape, withOpacity(c.primary, 0.3));
    if (active && (isDown() || underMouse()))
        p.fillPath(shape, withOpacity(QColor(Qt::white), isDown() ? 0.1 : 0.08));
    p.setPen(QPen(withOpacity(c.contrast, 0.08), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(roundedRectPath(box.adjusted(0.5, 0.5, -0.5, -0.5), CornerRadii::all(kRadius - 0.5)));
    if (hasFocus() && active) {
        p.setPen(QPen(withOpacity(QColor(Qt::white), 0.5), 2));
        p.drawPath(roundedRectPath(box.adjusted(3, 3, -3, -3), CornerRadii::all(kRadius - 3)));
    }

    if (busy_) {
        // An indeterminate spinner: the arc turns and its length breathes between 20 and 270 degrees.
        const QRectF ring(box.center() - QPointF(9, 9), QSizeF(18, 18));  // 20 x 20 with the 2-unit stroke
        paintSpinnerArc(p, ring, spinner_->value(), Qt::white, 2);
        return;
    }
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(box, Qt::AlignCenter, text());
}

}  // namespace zorva
