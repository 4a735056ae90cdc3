/*
 * Keeps one hidden flag and at most one pending timer, and emits changed() when the flag flips;
 * canAutoHide must be callable, as it is asked before each hide.
 */
#include "app/features/calls/presentation/voice_call/call_controls_auto_hide.h"

#include "app/core/utils/clock.h"

namespace zorva {

CallControlsAutoHide::CallControlsAutoHide(Clock& clock, std::function<bool()> canAutoHide, QObject* parent)
    : QObject(parent), clock_(clock), canAutoHide_(std::move(canAutoHide))
{
}

CallControlsAutoHide::~CallControlsAutoHide() = default;

bool CallControlsAutoHide::isTimerRunning() const { return timer_ && timer_->isActive(); }

void CallControlsAutoHide::schedule()
{
    // Dropped even when hiding is not allowed, so an earlier countdown cannot survive.
    timer_.reset();
    if (!canAutoHide_())
        return;
    timer_ = clock_.startTimer(kHideAfter, false, [this] { hide(); });
}

void CallControlsAutoHide::hide()
{
    timer_.reset();
    // Asked again because the answer may have changed during the countdown.
    if (!canAutoHide_() || hidden_)
        return;
    hidden_ = true;
    emit changed();
}

void CallControlsAutoHide::show()
{
    if (hidden_) {
        hidden_ = false;
        emit changed();
    }
    schedule();
}

void CallControlsAutoHide::sync()
{
    if (hidden_ && !canAutoHide_())
        show();
}

}  // namespace zorva
