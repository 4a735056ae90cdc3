/*
 * Collects digits up to the PIN length, reports changes by signal and, once full, starts the timer
 * that runs the owner's callback. addDigit appends its text unchecked, so callers have to pass
 * exactly one character.
 */
#include "app/features/auth/presentation/pin/pin_input.h"

#include "app/core/utils/clock.h"
#include "app/features/auth/presentation/pin/pin_metrics.h"

#include <chrono>

namespace zorva {

PinInput::PinInput(Clock& clock, std::function<void()> onComplete, QObject* parent)
    : QObject(parent), clock_(clock), onComplete_(std::move(onComplete))
{
}

PinInput::~PinInput() = default;

bool PinInput::isFull() const { return digits_.size() >= pin_metrics::kLength; }

void PinInput::addDigit(const QString& digit)
{
    if (isFull())
        return;
    digits_ += digit;
    emit edited();
    emit changed();
    if (isFull()) {
        completion_ = clock_.startTimer(std::chrono::milliseconds(pin_metrics::kCompletionDelayMs), false, [this] {
            completion_.reset();
            if (onComplete_)
                onComplete_();
        });
    }
}

void PinInput::removeLast()
{
    if (digits_.isEmpty())
        return;
    digits_.chop(1);
    emit edited();
    emit changed();
}

void PinInput::clear()
{
    if (digits_.isEmpty())
        return;
    digits_.clear();
    // Without edited, unlike a deletion by the user, so an error message survives when a screen
    // empties the input after a failed check.
    emit changed();
}

}  // namespace zorva
