#pragma once

#include <cstdint>
#include <memory>
#include <optional>

class QByteArray;
typedef struct _GstElement GstElement;
typedef struct _GstClock GstClock;

namespace zorva {

// Keeps a microphone's echo canceller (webrtcdsp) lined up with what the output plays.
//
// The canceller reads the far end from an echo probe (webrtcechoprobe), taking each sound as
// played at its running time plus the probe's latency, and lines it up with the microphone inside
// a window whose place depends on the latency upstream of the probe. Both figures of an output
// pipeline change with its tracks, and the sound server, the loudspeaker and the room make the
// microphone hear the far end later still by tens of milliseconds (EchoDelayTracker). So the probe
// lives in a small pipeline of its own with fixed latencies, fed with what the output plays, each
// sound stamped with the time the microphone hears it less what the canceller expects. Whenever
// that lateness is measured anew, a fresh canceller takes the old one's place: one that learnt a
// wrong alignment does not unlearn it.
//
// The probes run on the pipelines' streaming threads; the canceller is replaced on the
// microphone's own, between two of its blocks.
class EchoAlignment {
public:
    EchoAlignment();
    ~EchoAlignment();
    EchoAlignment(const EchoAlignment&) = delete;
    EchoAlignment& operator=(const EchoAlignment&) = delete;

    // Starts the echo probe named `probeName` on the output's clock from its base time; false when
    // GStreamer lacks a part.
    bool start(const QByteArray& probeName, GstClock* clock, std::uint64_t baseTime);
    // Feeds the probe with what `played` (48 kHz mono 16-bit, on its way to the output device)
    // passes; once, before its pipeline plays.
    void watchOutput(GstElement* played);
    // Has `audioSink` (an audio sink of the output, playing on the output's clock) follow its
    // device's clock, moving its playout from the start until the two lie within a couple of
    // milliseconds over a short stretch, and after that whenever they wander as far apart as the
    // sink would follow by itself; it tells the alignment each time, so the far end given to the
    // canceller moves with the echo. A sink that is no audio sink is left as it is.
    void followPlayout(GstElement* audioSink);
    // Watches the microphone's sound entering `canceller`, already linked in its pipeline, before
    // that pipeline plays. A microphone attached before is detached.
    void attachMicrophone(GstElement* pipeline, GstElement* canceller);
    // Replaces no canceller from now on: call before the microphone's pipeline stops.
    void detachMicrophone();
    // Stops the probe (after the microphone's pipeline).
    void stop();

    // The lateness last measured, in nanoseconds, if any.
    std::optional<std::int64_t> measuredLag() const;
    // How much later than the output's own idea the canceller takes the far end as played, in
    // nanoseconds.
    std::int64_t shiftInUse() const;

    struct Output;
    struct Microphone;

private:
    std::shared_ptr<Output> output_;
    std::shared_ptr<Microphone> microphone_;
};

}  // namespace zorva
