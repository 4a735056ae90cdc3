/*
 * Holds one content widget inside a padded, rounded panel and paints the panel in two passes: a
 * blurred copy of what lies behind, skipped when the backdrop is declared smooth, then the
 * translucent fill and border. setContent and takeContent keep content_ and the layout in step.
 * The shadow is a separate object built with the same corner radius.
 */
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
    // Cards stand over backdrops that move (the signed-out screens' blobs): the shadow is not
    // blurred and clipped again at each of their steps.
    shadow_->setKeptAsPicture(true);
}

// shadow_ is a QPointer, so it is null if the shadow was destroyed first, and deleting null does
// nothing.
CenteredCard::~CenteredCard() { delete shadow_; }

QWidget* CenteredCard::takeContent()
{
    QWidget* c = content_;
    if (c) {
        layout()->removeWidget(c);
        // Unparenting also hides the widget, which is why setContent calls show().
        c->setParent(nullptr);
    }
    content_ = nullptr;
    return c;
}

void CenteredCard::setContent(QWidget* content)
{
    // The old content is deleted, so a caller that wants to keep it must call takeContent() first.
    if (content_)
        delete takeContent();
    content_ = content;
    if (content) {
        layout()->addWidget(content);
        content->show();
    }
}

void CenteredCard::setBackdropSmooth(bool smooth)
{
    smooth_ = smooth;
    update();
}

void CenteredCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF box = QRectF(rect());
    if (!smooth_) {
        const QImage backdrop = blurredBackdrop(this, kBackdropSigma);
        ++backdropsBlurred_;
        if (!backdrop.isNull()) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setClipPath(roundedRectPath(box, CornerRadii::all(radius_)));
            p.drawImage(QPointF(0, 0), backdrop);
            p.restore();
        }
    }
    veil_.paint(p, size(), QString(), [&](QPainter& v) {
        v.setRenderHint(QPainter::Antialiasing);
        v.fillPath(roundedRectPath(box, CornerRadii::all(radius_)), withOpacity(QColor(Qt::white), 0.07));
        v.setPen(QPen(withOpacity(QColor(Qt::white), 0.14), 1));
        v.setBrush(Qt::NoBrush);
        // A 1-wide pen straddles its path: inset by 0.5, a 200-wide card's stroke covers exactly 0
        // to 200, and a radius of 19.5 instead of 20 keeps the corners concentric.
        v.drawPath(roundedRectPath(box.adjusted(0.5, 0.5, -0.5, -0.5), CornerRadii::all(radius_ - 0.5)));
    });
}

}  // namespace zorva
