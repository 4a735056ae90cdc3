#include "app/core/media_room/livekit/echo_delay_tracker.h"

#include <algorithm>
#include <cmath>

namespace zorva {

namespace {

constexpr int kInputRate = 48000;
constexpr int kFold = kInputRate / EchoDelayTracker::kRate;
constexpr std::int64_t kSecondNs = 1'000'000'000;
constexpr std::int64_t kSampleNs = kSecondNs / EchoDelayTracker::kRate;
// A timestamp this far from where the stream was due starts it anew (a device restarted), or, up
// to kMostLagNs later, goes on after as much silence (the output's latency grew).
constexpr std::int64_t kGapNs = 2'000'000;
// What is kept of each stream, and the stretch of microphone sound matched each time.
constexpr std::size_t kPlayedKept = 2 * EchoDelayTracker::kRate;
constexpr std::size_t kHeardKept = EchoDelayTracker::kRate * 6 / 10;
constexpr std::size_t kWindow = EchoDelayTracker::kRate / 2;
// The lateness looked for: a little early (a computer whose sound server reports more latency than
// it has) to well beyond any loudspeaker's.
constexpr std::int64_t kLeastLagNs = -30'000'000;
constexpr std::int64_t kMostLagNs = 400'000'000;
// The coarse search runs at a quarter of kRate.
constexpr int kCoarse = 4;
// Below these the sound is not a match: silence, or sound that is not the far end's.
constexpr double kLeastCorrelation = 0.2;
constexpr double kQuietest = 30.0;  // root mean square, of 32768 (about -60 dBFS)
// The blocks the microphone's sound is judged in (10 ms), and how much of a window must be left
// when the near end's talking is taken out of it.
constexpr std::size_t kBlock = EchoDelayTracker::kRate / 100;
constexpr std::size_t kLeastKept = EchoDelayTracker::kRate / 10;
// Measurements that must agree before the shift follows them, and how closely.
constexpr std::size_t kAgreeing = 3;
constexpr std::int64_t kAgreementNs = 2'000'000;
// How closely a measurement must match for the lateness in use to be doubted on its word: a near
// end's voice or the end of an echo's tail can match elsewhere, more weakly.
constexpr double kDoubtingCorrelation = 0.5;
// The canceller starts learning anew after every shift: not more often than this.
constexpr std::int64_t kLeastBetweenShifts = 2 * EchoDelayTracker::kRate;

double correlation(const float* a, const float* b, std::size_t n, double energyA)
{
    double dot = 0;
    double energyB = 0;
    for (std::size_t i = 0; i < n; ++i) {
        dot += double(a[i]) * b[i];
        energyB += double(b[i]) * b[i];
    }
    return energyA > 0 && energyB > 0 ? dot / std::sqrt(energyA * energyB) : 0.0;
}

double energy(const float* a, std::size_t n)
{
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += double(a[i]) * a[i];
    return sum;
}

std::vector<float> folded(const float* samples, std::size_t count, int by)
{
    std::vector<float> out(count / std::size_t(by));
    for (std::size_t i = 0; i < out.size(); ++i) {
        float sum = 0;
        for (int j = 0; j < by; ++j)
            sum += samples[i * std::size_t(by) + std::size_t(j)];
        out[i] = sum;
    }
    return out;
}

}  // namespace

bool EchoDelayTracker::Stream::add(std::int64_t time, const std::int16_t* input, std::size_t count, std::size_t keep)
{
    const bool jumped = nextInput >= 0 && std::llabs(time - nextInput) > kGapNs;
    if (jumped && time > nextInput && time - nextInput <= kMostLagNs) {
        // What came before stays where it was: the echo of it is still to be heard.
        const std::int64_t completeEnd =
            nextInput - std::int64_t(std::llround(double(folded) * double(kSecondNs) / kInputRate));
        samples.insert(samples.end(), std::size_t(std::llround(double(time - completeEnd) / double(kSampleNs))), 0.0f);
        sum = 0;
        folded = 0;
    } else if (nextInput < 0 || jumped) {
        samples.clear();
        sum = 0;
        folded = 0;
    }
    for (std::size_t i = 0; i < count; ++i) {
        sum += float(input[i]);
        if (++folded == kFold) {
            samples.push_back(sum / float(kFold));
            sum = 0;
            folded = 0;
        }
    }
    if (samples.size() > keep)
        samples.erase(samples.begin(), samples.end() - std::ptrdiff_t(keep));
    nextInput = time + std::int64_t(std::llround(double(count) * double(kSecondNs) / kInputRate));
    // Anchored to the newest timestamp, so a clock that runs a little apart from the sample count
    // does not add up over a long call.
    start = nextInput - std::int64_t(samples.size()) * kSampleNs
        - std::int64_t(std::llround(double(folded) * double(kSecondNs) / kInputRate));
    return jumped;
}

std::int64_t EchoDelayTracker::Stream::end() const { return start + std::int64_t(samples.size()) * kSampleNs; }

void EchoDelayTracker::addPlayed(std::int64_t playTimeNs, const std::int16_t* samples, std::size_t count)
{
    std::lock_guard lock(mutex_);
    // The output's latency changed: its sink may have moved the sound by more or less than that (or
    // not at all), so where the echo comes back is measured again before it is trusted.
    if (played_.add(playTimeNs, samples, count, kPlayedKept) && lastLag_) {
        doubted_ = true;
        timingChangedAt_ = playTimeNs;
    }
}

std::optional<std::int64_t> EchoDelayTracker::addHeard(std::int64_t captureTimeNs, const std::int16_t* samples,
                                                       std::size_t count)
{
    std::lock_guard lock(mutex_);
    const std::size_t before = heard_.samples.size();
    heard_.add(captureTimeNs, samples, count, kHeardKept);
    const std::int64_t added =
        std::max<std::int64_t>(std::int64_t(heard_.samples.size()) - std::int64_t(before), std::int64_t(count / kFold));
    heardSinceMeasure_ += added;
    heardSinceShift_ += added;
    // Until the lateness is first known the canceller cancels nothing: windows overlapping by half
    // find it sooner.
    const std::int64_t every = lastLag_ ? std::int64_t(kWindow) : std::int64_t(kWindow / 2);
    if (heardSinceMeasure_ < every || heard_.samples.size() < kWindow)
        return std::nullopt;
    heardSinceMeasure_ = 0;
    const auto lag = measure();
    if (!lag) {
        agreeing_.clear();
        return std::nullopt;
    }
    // One measurement is enough to doubt the lateness in use (the echo is then held down as before
    // any was known), three agreeing ones to move it.
    const bool off = std::llabs(*lag - shift_ - kTargetLagNs) > kToleranceNs;
    const bool afterChange = heard_.end() - std::int64_t(kWindow) * kSampleNs - *lag >= timingChangedAt_;
    if (lastLag_ && afterChange && (!off || correlation_ >= kDoubtingCorrelation))
        doubted_ = off;
    if (!agreeing_.empty() && std::llabs(*lag - agreeing_.back()) > kAgreementNs)
        agreeing_.clear();
    agreeing_.push_back(*lag);
    if (agreeing_.size() < kAgreeing)
        return std::nullopt;
    std::vector<std::int64_t> sorted(agreeing_.end() - kAgreeing, agreeing_.end());
    std::sort(sorted.begin(), sorted.end());
    const std::int64_t steady = sorted[kAgreeing / 2];
    lastLag_ = steady;
    if (std::llabs(steady - shift_ - kTargetLagNs) <= kToleranceNs)
        return std::nullopt;
    if (shifted_ && heardSinceShift_ < kLeastBetweenShifts)
        return std::nullopt;
    shift_ = steady - kTargetLagNs;
    shifted_ = true;
    doubted_ = false;
    heardSinceShift_ = 0;
    agreeing_.clear();
    return shift_;
}

std::vector<float> EchoDelayTracker::echoOfWindow(std::int64_t heardStart) const
{
    // The far end's loudness in blocks, and the loudest of them that could come back in each block
    // of the microphone's sound.
    std::vector<double> played(played_.samples.size() / kBlock);
    for (std::size_t b = 0; b < played.size(); ++b)
        played[b] = energy(played_.samples.data() + b * kBlock, kBlock);
    std::vector<float> heard(heard_.samples.end() - std::ptrdiff_t(kWindow), heard_.samples.end());
    std::size_t kept = 0;
    for (std::size_t b = 0; b < kWindow / kBlock; ++b) {
        const std::int64_t time = heardStart + std::int64_t(b * kBlock) * kSampleNs;
        const std::int64_t from = std::max<std::int64_t>(0, (time - kMostLagNs - played_.start) / kSampleNs / kBlock);
        const std::int64_t to =
            std::min<std::int64_t>(std::int64_t(played.size()),
                                   (time + kBlock * kSampleNs - kLeastLagNs - played_.start) / kSampleNs / kBlock + 1);
        double farEnd = 0;
        for (std::int64_t p = from; p < to; ++p)
            farEnd = std::max(farEnd, played[std::size_t(p)]);
        if (energy(heard.data() + b * kBlock, kBlock) > farEnd * kNearOverFarEnd)
            std::fill_n(heard.begin() + std::ptrdiff_t(b * kBlock), kBlock, 0.0f);
        else
            ++kept;
    }
    if (kept * kBlock < kLeastKept)
        return {};
    return heard;
}

std::optional<std::int64_t> EchoDelayTracker::measure()
{
    const std::int64_t heardStart = heard_.end() - std::int64_t(kWindow) * kSampleNs;
    if (played_.samples.size() < kWindow)
        return std::nullopt;
    // Only where the microphone hears no more than the far end could bring back: the near end's own
    // voice matches nothing and would hide the echo under it.
    const std::vector<float> echo = echoOfWindow(heardStart);
    if (echo.empty())
        return std::nullopt;
    const float* heard = echo.data();
    const double heardEnergy = energy(heard, kWindow);
    if (heardEnergy < kQuietest * kQuietest * double(kLeastKept))
        return std::nullopt;

    // Coarse: every lag at a quarter of the rate, through running sums of the far end's energy.
    const std::vector<float> heardCoarse = folded(heard, kWindow, kCoarse);
    const std::vector<float> playedCoarse = folded(played_.samples.data(), played_.samples.size(), kCoarse);
    const std::size_t window = heardCoarse.size();
    const double heardCoarseEnergy = energy(heardCoarse.data(), window);
    const std::int64_t coarseNs = kSampleNs * kCoarse;
    double best = 0;
    std::int64_t bestLag = 0;
    bool found = false;
    for (std::int64_t lag = kLeastLagNs; lag <= kMostLagNs; lag += coarseNs) {
        // The heard sound at time t is the played sound of t - lag.
        const std::int64_t offset = (heardStart - lag - played_.start) / coarseNs;
        if (offset < 0 || std::size_t(offset) + window > playedCoarse.size())
            continue;
        const double c =
            std::abs(correlation(heardCoarse.data(), playedCoarse.data() + offset, window, heardCoarseEnergy));
        if (c > best) {
            best = c;
            bestLag = lag;
            found = true;
        }
    }
    if (!found)
        return std::nullopt;

    // Fine: the neighbourhood of the best at the full rate.
    double fineBest = 0;
    std::int64_t fineLag = bestLag;
    for (std::int64_t lag = bestLag - coarseNs; lag <= bestLag + coarseNs; lag += kSampleNs) {
        const std::int64_t offset = (heardStart - lag - played_.start) / kSampleNs;
        if (offset < 0 || std::size_t(offset) + kWindow > played_.samples.size())
            continue;
        const double c = std::abs(correlation(heard, played_.samples.data() + offset, kWindow, heardEnergy));
        if (c > fineBest) {
            fineBest = c;
            fineLag = lag;
        }
    }
    if (fineBest < kLeastCorrelation)
        return std::nullopt;
    correlation_ = fineBest;
    return fineLag;
}

EchoDelayTracker::Loudness EchoDelayTracker::loudness(std::int64_t captureTimeNs, std::size_t count) const
{
    std::lock_guard lock(mutex_);
    Loudness loudness;
    const std::size_t heard = std::min(heard_.samples.size(), count / kFold);
    if (heard > 0)
        loudness.heard = energy(heard_.samples.data() + (heard_.samples.size() - heard), heard) / double(heard);
    // The far end played between the latest and the earliest lateness looked for before this sound.
    const std::int64_t duration = std::int64_t(count) * kSecondNs / kInputRate;
    constexpr std::int64_t kAroundNs = 10'000'000;
    const bool known = lastLag_ && !doubted_;
    const std::int64_t most = known ? *lastLag_ + kAroundNs : kMostLagNs;
    const std::int64_t least = known ? *lastLag_ - kAroundNs : kLeastLagNs;
    const std::int64_t from = std::max<std::int64_t>(0, (captureTimeNs - most - played_.start) / kSampleNs);
    const std::int64_t to = std::min<std::int64_t>(std::int64_t(played_.samples.size()),
                                                   (captureTimeNs + duration - least - played_.start) / kSampleNs);
    for (std::int64_t block = from; block + std::int64_t(kBlock) <= to; block += std::int64_t(kBlock))
        loudness.farEnd = std::max(loudness.farEnd, energy(played_.samples.data() + block, kBlock) / double(kBlock));
    return loudness;
}

void EchoDelayTracker::playoutMoved(std::int64_t byNs)
{
    std::lock_guard lock(mutex_);
    shift_ += byNs;
    timingChangedAt_ = played_.end();
    if (lastLag_)
        *lastLag_ += byNs;
    // Measurements not yet agreed on saw the old playout: they agree with the new one as moved.
    for (std::int64_t& lag : agreeing_)
        lag += byNs;
}

std::int64_t EchoDelayTracker::shift() const
{
    std::lock_guard lock(mutex_);
    return shift_;
}

std::optional<std::int64_t> EchoDelayTracker::lastLag() const
{
    std::lock_guard lock(mutex_);
    return lastLag_;
}

bool EchoDelayTracker::lagInDoubt() const
{
    std::lock_guard lock(mutex_);
    return lastLag_ && doubted_;
}

}  // namespace zorva
