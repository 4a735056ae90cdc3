#include "app/core/theme/shown_animation.h"

#include <QEvent>
#include <QVariantAnimation>
#include <QWidget>

namespace zorva {

ShownAnimation::ShownAnimation(QWidget* owner, int cycleMs, bool reverse)
    : QObject(owner), owner_(owner), animation_(new QVariantAnimation(this))
{
    animation_->setStartValue(0.0);
    if (reverse) {
        animation_->setKeyValueAt(0.5, 1.0);
        animation_->setEndValue(0.0);
        animation_->setDuration(2 * cycleMs);
    } else {
        animation_->setEndValue(1.0);
        animation_->setDuration(cycleMs);
    }
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (!wanted_)
            return;
        value_ = v.toDouble();
        emit valueChanged(value_);
    });
    owner->installEventFilter(this);
}

bool ShownAnimation::isRunning() const { return animation_->state() == QAbstractAnimation::Running; }

void ShownAnimation::setWanted(bool wanted)
{
    if (wanted == wanted_)
        return;
    wanted_ = wanted;
    if (!wanted) {
        animation_->stop();
        value_ = 0;
        emit valueChanged(value_);
        return;
    }
    evaluate();
}

bool ShownAnimation::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == owner_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        evaluate();
    return QObject::eventFilter(watched, event);
}

void ShownAnimation::evaluate()
{
    const bool shown = owner_ && owner_->isVisible() && !(owner_->window()->windowState() & Qt::WindowMinimized);
    if (!wanted_ || !shown) {
        if (animation_->state() == QAbstractAnimation::Running)
            animation_->pause();
        return;
    }
    if (animation_->state() == QAbstractAnimation::Paused)
        animation_->resume();
    else if (animation_->state() == QAbstractAnimation::Stopped)
        animation_->start();
}

}  // namespace zorva
