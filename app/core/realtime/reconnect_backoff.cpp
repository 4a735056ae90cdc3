/*
 * Turns a running count of attempts into delays that double with each call, are jittered and are
 * capped last.
 */
#include "app/core/realtime/reconnect_backoff.h"

#include <algorithm>
#include <cmath>

namespace zorva {

ReconnectBackoff::ReconnectBackoff(std::chrono::milliseconds base, std::chrono::milliseconds max, double randomization,
                                   std::function<double()> random)
    : base_(base), max_(max), randomization_(randomization), random_(std::move(random))
{
}

std::chrono::milliseconds ReconnectBackoff::next()
{
    // The exponent stops growing once the cap is reached, so an unlimited run never overflows.
    const int exponent = std::min(attempts_, 30);
    ++attempts_;
    double ms = static_cast<double>(base_.count()) * std::pow(2.0, exponent);
    if (randomization_ > 0) {
        const double r = random_ ? random_() : 0.0;
        const double deviation = std::floor(r * randomization_ * ms);
        // One number drives both parts: with ms 1000 and randomization 0.5, r = 0.25 gives
        // deviation 125 and digit 2, even, so 875; r = 0.75 gives 375 and digit 7, odd, so 1375.
        ms = (static_cast<int>(std::floor(r * 10)) & 1) == 0 ? ms - deviation : ms + deviation;
    }
    ms = std::min(ms, static_cast<double>(max_.count()));
    return std::chrono::milliseconds(static_cast<long long>(std::max(ms, 0.0)));
}

}  // namespace zorva
