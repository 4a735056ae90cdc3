#include "app/core/desktop/centered_card.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/effects.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zorva {

namespace {
constexpr qreal kBackdropSigma = 24;
}

CenteredCard::CenteredCard(QWidget* content, int padding, qreal radius, QWidget* parent)
    : QWidget(parent), radius_(radius)
{
    setProperty("containsShadows", true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    setContent(content);
    shadow_ = new ShadowUnderlay(this);
    shadow_->setShadows({BoxShadow{withOpacity(QColor(Qt::black), 0.35), QPointF(0, 20), 60, 0}},
                        CornerRadii::all(radius));
    // The card is see-through: its shadow is cast around it, not seen through it.
    shadow_->setOutsideOnly(true);
}

CenteredCard::~CenteredCard() { delete shadow_; }

QWidget* CenteredCard::takeContent()
{
    QWidget* c = content_;
    if (c) {
        layout()->removeWidget(c);
        c->setParent(nullptr);
    }
    content_ = nullptr;
    return c;
}

void CenteredCard::setContent(QWidget* content)
{
    if (content_)
        delete takeContent();
    content_ = content;
    if (content) {
        layout()->addWidget(content);
        content->show();
    }
}

void CenteredCard::setBackdropKey(std::function<QString()> key)
{
    backdropKey_ = std::move(key);
    frosted_ = {};
    frostedKey_.clear();
}

void CenteredCard::setLiveBackdrop(QWidget* layer)
{
    live_ = layer;
    frosted_ = {};
    frostedKey_.clear();
    update();
}

void CenteredCard::resizeEvent(QResizeEvent* event)
{
    frosted_ = {};  // the size is part of the key: the kept frost is of no more use
    QWidget::resizeEvent(event);
}

void CenteredCard::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        frosted_ = {};
    QWidget::changeEvent(event);
}

QImage CenteredCard::frostedBackdrop()
{
    if (!backdropKey_) {
        ++backdropsBlurred_;
        return blurredBackdrop(this, kBackdropSigma, {}, live_);
    }
    const QPoint place = mapTo(window(), QPoint(0, 0));
    const QString key = QStringLiteral("%1 %2,%3 %4x%5 %6")
                            .arg(backdropKey_())
                            .arg(place.x())
                            .arg(place.y())
                            .arg(width())
                            .arg(height())
                            .arg(devicePixelRatioF());
    if (key != frostedKey_ || frosted_.isNull()) {
        QImage fresh = blurredBackdrop(this, kBackdropSigma, {}, live_);
        ++backdropsBlurred_;
        if (fresh.isNull())  // asked from inside another backdrop: nothing to keep
            return fresh;
        frosted_ = std::move(fresh);
        frostedKey_ = key;
    }
    return frosted_;
}

void CenteredCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    const QPainterPath shape = roundedRectPath(box, CornerRadii::all(radius_));
    const QImage backdrop = frostedBackdrop();
    if (!backdrop.isNull()) {
        p.save();
        p.setClipPath(shape);
        p.drawImage(QPointF(0, 0), backdrop);
        if (live_ && live_->isVisible() && live_->window() == window()) {
            // Drawn through an image of the card's size: a widget rendered straight into this
            // painter would not keep to the rounded clip.
            const qreal dpr = devicePixelRatioF();
            const QSize pixels = (QSizeF(size()) * dpr).toSize();
            if (liveFrame_.size() != pixels)
                liveFrame_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            liveFrame_.setDevicePixelRatio(dpr);
            liveFrame_.fill(Qt::transparent);
            const QRect inLayer(live_->mapFrom(window(), mapTo(window(), QPoint(0, 0))), size());
            const QRect shown = inLayer.intersected(live_->rect());
            if (!shown.isEmpty())
                live_->render(&liveFrame_, shown.topLeft() - inLayer.topLeft(), QRegion(shown), QWidget::RenderFlags());
            p.drawImage(QPointF(0, 0), liveFrame_);
        }
        p.restore();
    }
    p.fillPath(shape, withOpacity(QColor(Qt::white), 0.07));
    p.setPen(QPen(withOpacity(QColor(Qt::white), 0.14), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(roundedRectPath(box.adjusted(0.5, 0.5, -0.5, -0.5), CornerRadii::all(radius_ - 0.5)));
}

}  // namespace zorva
