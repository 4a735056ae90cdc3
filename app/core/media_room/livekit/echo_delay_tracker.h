#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace zorva {

// How long after the output's own idea of a sound's playing the microphone hears it, found by
// matching what was played with what was heard.
//
// The voice processor's echo canceller lines the far end up with the microphone by their running
// times, taking a sample as played at its running time plus the output's latency. The sound server
// plays later than that (its own buffers), and a loudspeaker's sound takes its way through the room
// (or another computer's loop) before the microphone hears it: together tens of milliseconds, and
// different on every computer and every run. The canceller itself covers only about 0 to 30 ms of such
// lateness, so the far end is given to it as played later by what is measured here (`shift()`),
// leaving the microphone `kTargetLagNs` late.
//
// Both streams are 48 kHz mono 16-bit. `addPlayed` and `addHeard` may be called on different threads.
class EchoDelayTracker {
public:
    // The lateness the canceller is left with: inside what it covers, with room on both sides for
    // the lateness to wander before it is measured again.
    static constexpr std::int64_t kTargetLagNs = 12'000'000;
    // Lateness the canceller still covers well either side of the target.
    static constexpr std::int64_t kToleranceNs = 8'000'000;

    // Far end: `count` samples the output plays from `playTimeNs` on (running time plus latency).
    void addPlayed(std::int64_t playTimeNs, const std::int16_t* samples, std::size_t count);
    // Near end: `count` samples the microphone heard from `captureTimeNs` on. Gives the new shift
    // when the lateness measured for a while lies outside what the canceller covers at the
    // current one.
    std::optional<std::int64_t> addHeard(std::int64_t captureTimeNs, const std::int16_t* samples, std::size_t count);

    // How loud the microphone's newest `count` samples (heard from `captureTimeNs` on) are, and the
    // loudest 10 ms of the far end that could come back in them: at the lateness last measured
    // (give or take 10 ms) while it holds, else however late the loop brings it. Both as mean
    // squares (of 32768) of the sound kept here, so alike in band.
    struct Loudness {
        double heard = 0;
        double farEnd = 0;
    };
    Loudness loudness(std::int64_t captureTimeNs, std::size_t count) const;

    // The output moved its playout: what it plays from now on is heard `byNs` later (earlier when
    // negative) than before. The lateness measured and the shift move with it at once, so the
    // canceller stays lined up with the echo instead of waiting for it to be measured again.
    void playoutMoved(std::int64_t byNs);

    // How much later than the output's own idea the far end is taken as played.
    std::int64_t shift() const;
    // The lateness last measured with confidence, if any.
    std::optional<std::int64_t> lastLag() const;
    // The newest measurement puts the echo outside what the canceller covers at the current shift,
    // or the output's latency changed since: the canceller may take next to nothing off the echo
    // until the far end follows (seconds later, once the new lateness has held), and the echo may
    // not come back where `loudness` would look for it.
    bool lagInDoubt() const;

    // Sound kept at this rate for the matching.
    static constexpr int kRate = 8000;
    // A loudspeaker brings the far end back no louder than it was played: the microphone hearing
    // this much more (in energy, 6 dB) than the loudest far end that could be coming back is the
    // near end talking.
    static constexpr double kNearOverFarEnd = 4.0;

private:
    // A stretch of sound at kRate from `start` (ns), each input sample folded into the one it falls in.
    struct Stream {
        std::vector<float> samples;
        std::int64_t start = 0;
        std::int64_t nextInput = -1;  // where the next input sample is due, ns
        float sum = 0;
        int folded = 0;
        // True when `time` is not where the stream was due.
        bool add(std::int64_t time, const std::int16_t* input, std::size_t count, std::size_t keep);
        std::int64_t end() const;
    };

    std::optional<std::int64_t> measure();
    // The newest window of the microphone's sound with the near end's talking silenced; empty when
    // too little is left.
    std::vector<float> echoOfWindow(std::int64_t heardStart) const;

    mutable std::mutex mutex_;
    Stream played_;
    Stream heard_;
    std::int64_t heardSinceMeasure_ = 0;  // samples at kRate
    std::int64_t heardSinceShift_ = 0;
    std::vector<std::int64_t> agreeing_;
    std::int64_t shift_ = 0;
    bool shifted_ = false;
    std::optional<std::int64_t> lastLag_;
    bool doubted_ = false;
    double correlation_ = 0;  // of the newest measurement
    // Where the output's timing last changed (its latency, or its sink's playout), in the far end's
    // time: a measurement that heard echoes of sound played before says little of the echo now.
    std::int64_t timingChangedAt_ = INT64_MIN;
};

}  // namespace zorva
