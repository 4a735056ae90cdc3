/*
 * Runs the life of one modal layer: the constructor covers the anchor's window, open() animates
 * progress_ from 0 to 1, and close() publishes the result and animates back before the layer
 * deletes itself. Subclasses place the panel in layoutPanel(), which runs on each animation step
 * and on each resize of the window. closing_ is the shared switch that makes closing happen once,
 * hides the layer from topmost() and tells the end of the leave animation from that of the enter
 * one.
 */
#include "app/core/widgets/modal_overlay.h"

#include "app/core/widgets/sheet_metrics.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace zorva {

namespace {
constexpr qreal kScrimOpacity = 0.45;
}

// The focused widget is remembered here, before open() takes the focus.
ModalOverlay::ModalOverlay(QWidget* anchor, bool dismissible)
    : QWidget(anchor->window()), panel_(new QWidget(this)), animation_(new QVariantAnimation(this)),
      dismissible_(dismissible), previousFocus_(QApplication::focusWidget())
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    panel_->setObjectName(QStringLiteral("modalPanel"));
    animation_->setDuration(kAnimationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toReal();
        layoutPanel();
        update();
    });
    // Also fires after the enter animation, when the layer must stay.
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        if (closing_)
            deleteLater();
    });
    parentWidget()->installEventFilter(this);
    setGeometry(parentWidget()->rect());
}

ModalOverlay::~ModalOverlay()
{
    // A layer destroyed without close(), for example with its window, still releases whoever
    // awaits result().
    if (!closing_)
        done_.complete(QVariant());
}

void ModalOverlay::open()
{
    setGeometry(parentWidget()->rect());
    layoutPanel();
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->start();
}

void ModalOverlay::close(const QVariant& result)
{
    if (closing_)
        return;
    closing_ = true;
    // The fading layer must not swallow clicks meant for what is under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    animation_->stop();
    animation_->setEasingCurve(QEasingCurve::InCubic);
    animation_->setStartValue(progress_);
    animation_->setEndValue(0.0);
    // Time shrinks with the distance left: closed at progress 0.5 it takes 100 ms, and never less
    // than 20 ms.
    animation_->setDuration(int(kAnimationMs * std::max<qreal>(progress_, 0.1)));
    // Focus goes back before the result is published, so a receiver that moves it again has the
    // last word.
    if (previousFocus_)
        previousFocus_->setFocus(Qt::OtherFocusReason);
    done_.complete(result);
    emit closed(result);
    animation_->start();
}

QCoro::Task<QVariant> ModalOverlay::result()
{
    // The local copy shares its state with done_ and keeps the wait valid if the layer is deleted
    // meanwhile.
    Completer<QVariant> done = done_;
    const QVariant value = co_await done.wait();
    co_return value;
}

ModalOverlay* ModalOverlay::containing(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* overlay = qobject_cast<ModalOverlay*>(const_cast<QWidget*>(w)))
            return overlay;
    return nullptr;
}

ModalOverlay* ModalOverlay::topmost(const QWidget* anchor)
{
    if (!anchor)
        return nullptr;
    ModalOverlay* top = nullptr;
    // Children are kept in stacking order, so the last open one is on top.
    for (QObject* child : anchor->window()->children())
        if (auto* overlay = qobject_cast<ModalOverlay*>(child); overlay && !overlay->closing_)
            top = overlay;
    return top;
}

void ModalOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QColor scrim(Qt::black);
    scrim.setAlphaF(float(kScrimOpacity * progress_));
    p.fillRect(rect(), scrim);
}

void ModalOverlay::mousePressEvent(QMouseEvent* event)
{
    if (!panel_->geometry().contains(event->position().toPoint()) && dismissible_)
        close();
    event->accept();
}

void ModalOverlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (dismissible_)
            close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        layoutPanel();
    }
    return QWidget::eventFilter(watched, event);
}

void ModalOverlay::placeCentredPanel()
{
    const int w = std::min(SheetMetrics::kDialogWidth, width() - 32);
    // -1 means that no height depends on the width, and the size hint is used instead.
    const int hfw = panel_->layout() ? panel_->layout()->heightForWidth(w) : -1;
    // Never taller than the window leaves room for: what does not fit is the panel's to scroll.
    const int h =
        std::min(hfw > 0 ? hfw : panel_->sizeHint().height(), std::max(0, height() - 2 * SheetMetrics::kTopMargin));
    // A 200 px panel in a 600 px window starts at y 216 and settles at 200.
    const int y = (height() - h) / 2 + int((1 - progress_) * 16);
    panel_->setGeometry((width() - w) / 2, y, w, h);
}

}  // namespace zorva
