/*
 * Keeps the times of recent losses in a queue under a mutex and widens the window when enough of
 * them lie close together.
 */
#include "app/core/media_room/livekit/receive_window.h"

#include <algorithm>

namespace zorva {

int ReceiveWindow::windowMs() const
{
    std::lock_guard lock(mutex_);
    return windowMs_;
}

bool ReceiveWindow::packetLost(std::int64_t sinceBranchStartNs, std::int64_t nowNs)
{
    if (sinceBranchStartNs < kSettleNs)
        return false;
    std::lock_guard lock(mutex_);
    if (windowMs_ >= kMostMs)
        return false;
    losses_.push_back(nowNs);
    while (nowNs - losses_.front() > kLossSpanNs)
        losses_.pop_front();
    if (int(losses_.size()) < kLossesToGrow)
        return false;
    // Spent losses don't count twice: each step, 20 to 40 and 40 to 60, needs five new ones.
    losses_.clear();
    windowMs_ = std::min(kMostMs, windowMs_ + kStepMs);
    return true;
}

}  // namespace zorva
