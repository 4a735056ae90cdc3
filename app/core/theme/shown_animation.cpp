/*
 * Drives a looping QVariantAnimation either by Qt's own animation driver or, when a frame interval
 * is set, by a timer that moves the time of the paused animation. Changes of demand, visibility,
 * rest and interval lead to evaluate, the one place that starts or resumes either driver. Values
 * come back through the animation's signal into value_ and are emitted again. Pausing keeps the
 * value, while resting or being unwanted returns it to 0.
 */
#include "app/core/theme/shown_animation.h"

#include <QEvent>
#include <QVariantAnimation>
#include <QWidget>

namespace zorva {

ShownAnimation::ShownAnimation(QWidget* owner, int cycleMs, bool reverse)
    : QObject(owner), owner_(owner), animation_(new QVariantAnimation(this)), reverse_(reverse)
{
    animation_->setStartValue(0.0);
    if (reverse) {
        animation_->setKeyValueAt(0.5, 1.0);
        animation_->setEndValue(0.0);
    } else {
        animation_->setEndValue(1.0);
    }
    setCycle(cycleMs);
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // wanted_ is cleared before the animation stops, so a late value cannot overwrite the 0
        // that setWanted emits.
        if (!wanted_)
            return;
        value_ = v.toDouble();
        emit valueChanged(value_);
    });
    connect(animation_, &QAbstractAnimation::currentLoopChanged, this, [this] { restIfDue(); });
    ticker_.setTimerType(Qt::CoarseTimer);
    connect(&ticker_, &QTimer::timeout, this, &ShownAnimation::step);
    owner->installEventFilter(this);
}

void ShownAnimation::setCycle(int cycleMs)
{
    const int duration = reverse_ ? 2 * cycleMs : cycleMs;
    if (animation_->duration() == duration)
        return;
    // The same point of the cycle at the new pace, so the value does not jump.
    const double progress =
        animation_->duration() > 0 ? double(animation_->currentLoopTime()) / animation_->duration() : 0.0;
    animation_->setDuration(duration);
    // Going from a duration of 3600 at loop 2, loop time 900, to one of 800 gives progress 0.25
    // and a new time of 2 * 800 + 200 = 1800.
    if (animation_->state() != QAbstractAnimation::Stopped)
        animation_->setCurrentTime(animation_->currentLoop() * duration + int(progress * duration));
    if (ticker_.isActive()) {
        // step adds the elapsed time to tickBase_, so both must start afresh from the moved time.
        tickBase_ = animation_->currentTime();
        sinceTick_.start();
    }
}

void ShownAnimation::setFrameInterval(int ms)
{
    if (ms == frameIntervalMs_)
        return;
    frameIntervalMs_ = ms;
    // Hand the running clock from one driver to the other where it stands.
    stopTicking();
    if (animation_->state() == QAbstractAnimation::Running)
        animation_->pause();
    evaluate();
}

bool ShownAnimation::isRunning() const
{
    return ticker_.isActive() || animation_->state() == QAbstractAnimation::Running;
}

// Uses the time elapsed and not a count of ticks, so late or skipped ticks do not slow the
// animation.
void ShownAnimation::step() { animation_->setCurrentTime(tickBase_ + int(sinceTick_.elapsed())); }

void ShownAnimation::stopTicking() { ticker_.stop(); }

void ShownAnimation::setWanted(bool wanted)
{
    if (wanted == wanted_)
        return;
    wanted_ = wanted;
    sinceWake_.start();
    resting_ = false;
    if (!wanted) {
        stopTicking();
        animation_->stop();
        value_ = 0;
        emit valueChanged(value_);
        return;
    }
    evaluate();
}

void ShownAnimation::setRestAfter(int ms)
{
    if (ms == restAfterMs_)
        return;
    restAfterMs_ = ms;
    wake();
}

void ShownAnimation::wake()
{
    // Restarted even when the clock is not resting, so repeated calls keep putting the rest off.
    sinceWake_.start();
    if (!resting_)
        return;
    resting_ = false;
    evaluate();
}

void ShownAnimation::restIfDue()
{
    // At a cycle's end the value is back at its start, so stopping there shows no jump.
    if (restAfterMs_ <= 0 || !sinceWake_.isValid() || sinceWake_.elapsed() < restAfterMs_)
        return;
    resting_ = true;
    stopTicking();
    animation_->stop();
    value_ = 0;
    emit valueChanged(value_);
}

bool ShownAnimation::eventFilter(QObject* watched, QEvent* event)
{
    // Waking comes first, since evaluate keeps a resting clock still.
    if (watched == owner_ && event->type() == QEvent::Show)
        wake();
    if (watched == owner_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        evaluate();
    return QObject::eventFilter(watched, event);
}

void ShownAnimation::evaluate()
{
    // Qt still counts the widgets of a minimised window as visible, hence the check of the window
    // state.
    const bool shown = owner_ && owner_->isVisible() && !(owner_->window()->windowState() & Qt::WindowMinimized);
    if (!wanted_ || !shown || resting_) {
        stopTicking();
        if (animation_->state() == QAbstractAnimation::Running)
            animation_->pause();
        return;
    }
    if (frameIntervalMs_ > 0) {
        if (animation_->state() == QAbstractAnimation::Stopped) {
            // Pausing at once leaves the animation at time 0 and off the driver, so that step
            // alone moves it.
            animation_->start();  // from the beginning
            animation_->pause();
        }
        if (!ticker_.isActive()) {
            tickBase_ = animation_->currentTime();
            sinceTick_.start();
            ticker_.start(frameIntervalMs_);
        }
        return;
    }
    if (animation_->state() == QAbstractAnimation::Paused)
        animation_->resume();
    else if (animation_->state() == QAbstractAnimation::Stopped)
        animation_->start();
}

}  // namespace zorva
