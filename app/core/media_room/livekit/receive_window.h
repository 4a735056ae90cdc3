#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

namespace zorva {

// How long the room's output waits for a far end's packets before it plays without them: the one
// figure both the subscriber's jitter buffers (how long they wait for a missing packet) and the
// output's latency (how long after its time a block may still reach the mix) are given.
//
// Every millisecond of it is heard as delay from the far end's mouth to this ear, so it starts as
// short as a clean network needs (on a loopback or a good connection packets come within a few ms
// of each other) and grows when the jitter buffers give packets up for lost more than now and then:
// packets that came later than the window, or never. It never grows past `kMostMs`, the longest a
// late or reordered packet is waited for, and never shrinks during a call, so the output's latency
// (by which the echo canceller lines the far end up) changes at most twice.
//
// `packetLost` may be called on any streaming thread; `windowMs` anywhere.
class ReceiveWindow {
public:
    static constexpr int kLeastMs = 20;
    static constexpr int kMostMs = 60;
    static constexpr int kStepMs = 20;
    // A branch's first seconds are not judged: while its track is linked and the output takes it
    // in, its jitter buffer gives up packets whatever the network does.
    static constexpr std::int64_t kSettleNs = 5'000'000'000;
    // Packets given up within `kLossSpanNs` that make it grow: one now and then is concealed and
    // not heard; this many (1 % of 20 ms packets) are a network whose jitter the window does not
    // cover, or one that loses packets, where waiting for a reordered one is worth the delay.
    static constexpr int kLossesToGrow = 5;
    static constexpr std::int64_t kLossSpanNs = 10'000'000'000;

    int windowMs() const;

    // A jitter buffer gave a packet up for lost, `sinceBranchStartNs` after its branch linked, at
    // `nowNs` (any steady time line). True when the window grew.
    bool packetLost(std::int64_t sinceBranchStartNs, std::int64_t nowNs);

private:
    mutable std::mutex mutex_;
    int windowMs_ = kLeastMs;
    std::deque<std::int64_t> losses_;
};

}  // namespace zorva
