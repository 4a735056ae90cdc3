#pragma once

#include <chrono>
#include <functional>

namespace zorva {

// Delays between automatic reconnection attempts: base × 2^attempt, moved up or down at random by
// up to `randomization` of itself, never above `max`. `reset` after a successful connect starts
// over from the base delay.
class ReconnectBackoff {
public:
    // `random` gives numbers in [0, 1); it decides both the size and the direction of the jitter.
    ReconnectBackoff(std::chrono::milliseconds base, std::chrono::milliseconds max, double randomization,
                     std::function<double()> random);

    std::chrono::milliseconds next();
    void reset() { attempts_ = 0; }
    int attempts() const { return attempts_; }

private:
    std::chrono::milliseconds base_;
    std::chrono::milliseconds max_;
    double randomization_;
    std::function<double()> random_;
    int attempts_ = 0;
};

}  // namespace zorva
