#include "app/core/media_room/livekit/echo_delay_tracker.h"

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

using zorva::EchoDelayTracker;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = kRate / 100;  // 10 ms, as the devices hand it out
constexpr std::int64_t kMs = 1'000'000;

// Far-end sound as a loudspeaker would play it, and a microphone that hears it `lagMs` after the
// output's idea of its playing, quieter and over a noise of the room's own.
struct Loop {
    std::mt19937 random{7};
    double echoGain = 0.3;
    bool echoing = true;
    // The near end's own voice over the echo, this many times louder, in syllables of 300 ms with
    // pauses of 200 ms between them; none at 0.
    double nearGain = 0;
    // The far end talks in such syllables too, not without a pause.
    bool farEndPauses = false;
    // The far end's timestamps are this much later than its sound plays (the output's latency grew
    // and its sink did not move the sound by as much).
    std::int64_t playedLaterNs = 0;
    // Told after each block the microphone hears.
    std::function<void(std::int64_t time, std::size_t count)> heard;
    // The far end's last half second of a run (and what the output had handed over ahead of it),
    // from this sample on: a run that starts where the last ended goes on with it.
    std::vector<std::int16_t> kept;
    std::int64_t keptFrom = -1;

    std::int16_t voice()
    {
        std::normal_distribution<double> noise(0, 3000);
        return std::int16_t(std::clamp(noise(random), -32000.0, 32000.0));
    }

    // Runs `seconds` from `from` seconds on; the shifts the tracker asks for, with when (ns).
    std::vector<std::pair<std::int64_t, std::int64_t>> run(EchoDelayTracker& tracker, double from, double seconds,
                                                           int lagMs)
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> shifts;
        std::normal_distribution<double> room(0, 30);
        const std::int64_t lag = std::int64_t(lagMs) * kRate / 1000;
        const std::int64_t first = std::int64_t(from * kRate);
        const std::int64_t count = std::int64_t(seconds * kRate);
        // The output hands its sound over ahead of playing it, by its latency.
        const std::int64_t ahead = 10 * kBlock;
        // Played from half a second before `first` on (silence in a fresh run), a little more than
        // heard so that an early echo has its source.
        const std::int64_t past = kRate / 2;
        const bool goesOn = keptFrom == first - past;
        std::vector<std::int16_t> played(std::size_t(past + count + kRate));
        for (std::size_t i = std::size_t(past); i < played.size(); ++i)
            played[i] = !farEndPauses || (first - past + std::int64_t(i)) % (kRate / 2) < kRate * 3 / 10 ? voice() : 0;
        if (goesOn)
            std::copy(kept.begin(), kept.end(), played.begin());
        else
            for (std::int64_t start = first; start < first + ahead; start += kBlock)
                tracker.addPlayed(start * 1'000'000'000 / kRate + playedLaterNs, played.data() + (start - first + past),
                                  kBlock);
        for (std::int64_t start = first; start + kBlock <= first + count; start += kBlock) {
            const std::int64_t time = start * 1'000'000'000 / kRate;
            const std::int64_t next = start + ahead;
            tracker.addPlayed(next * 1'000'000'000 / kRate + playedLaterNs, played.data() + (next - first + past),
                              kBlock);
            std::vector<std::int16_t> in(kBlock);
            for (int i = 0; i < kBlock; ++i) {
                const std::int64_t source = start + i - lag - first + past;
                const double echo = echoing && source >= 0 && source < std::int64_t(played.size())
                    ? echoGain * played[std::size_t(source)]
                    : 0.0;
                const bool syllable = (start + i) % (kRate / 2) < kRate * 3 / 10;
                const double near = nearGain > 0 && syllable ? nearGain * echoGain * voice() : 0.0;
                in[std::size_t(i)] = std::int16_t(std::clamp(echo + near + room(random), -32000.0, 32000.0));
            }
            if (const auto shift = tracker.addHeard(time, in.data(), in.size()))
                shifts.emplace_back(time, *shift);
            if (heard)
                heard(time, in.size());
        }
        keptFrom = first + count - past;
        kept.assign(played.begin() + std::ptrdiff_t(count), played.begin() + std::ptrdiff_t(count + past + ahead));
        return shifts;
    }
};

}  // namespace

class EchoDelayTrackerTest : public QObject {
    Q_OBJECT

private slots:
    // However late the loop brings the far end back, the far end is moved by that lateness less
    // what the canceller expects; within what it covers already, it stays.
    void findsHowLateTheMicrophoneHearsTheOutput_data()
    {
        QTest::addColumn<int>("lagMs");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<double>("nearGain");
        QTest::newRow("a little early") << -20 << true << 0.0;
        QTest::newRow("where the canceller looks") << 15 << false << 0.0;
        QTest::newRow("a 40 ms loop") << 57 << true << 0.0;
        QTest::newRow("an 80 ms loop") << 96 << true << 0.0;
        QTest::newRow("a wireless speaker") << 300 << true << 0.0;
        // The one talking hears little of the far end: found in the pauses between their words.
        QTest::newRow("the near end talking 20 dB over it") << 57 << true << 10.0;
    }

    void findsHowLateTheMicrophoneHearsTheOutput()
    {
        QFETCH(int, lagMs);
        QFETCH(bool, moves);
        QFETCH(double, nearGain);
        EchoDelayTracker tracker;
        Loop loop;
        loop.nearGain = nearGain;
        const auto shifts = loop.run(tracker, 10, 4, lagMs);
        const std::int64_t lag = std::int64_t(lagMs) * kMs;
        QVERIFY(tracker.lastLag());
        QVERIFY2(std::llabs(*tracker.lastLag() - lag) <= kMs / 2, qPrintable(QString::number(*tracker.lastLag())));
        if (!moves) {
            QVERIFY(shifts.empty());
            QCOMPARE(tracker.shift(), std::int64_t(0));
            return;
        }
        QCOMPARE(shifts.size(), std::size_t(1));
        QVERIFY(std::llabs(shifts.front().second - (lag - EchoDelayTracker::kTargetLagNs)) <= kMs / 2);
        // Three agreeing half-second measurements: in under two seconds of sound.
        QVERIFY(shifts.front().first - 10'000 * kMs < 2'000 * kMs);
        QCOMPARE(tracker.shift(), shifts.front().second);
    }

    // A microphone that does not hear the output (headphones, a muted speaker) moves nothing.
    void aMicrophoneWithoutEchoMovesNothing()
    {
        EchoDelayTracker tracker;
        Loop loop;
        loop.echoing = false;
        QVERIFY(loop.run(tracker, 0, 5, 57).empty());
        QVERIFY(!tracker.lastLag());
        QCOMPARE(tracker.shift(), std::int64_t(0));
    }

    // The loop's delay changes (another output device): the far end follows once the new lateness
    // has held, not at every measurement.
    void followsALatenessThatChanged()
    {
        EchoDelayTracker tracker;
        Loop loop;
        const auto before = loop.run(tracker, 0, 3, 57);
        QCOMPARE(before.size(), std::size_t(1));
        Loop changed;
        const auto after = changed.run(tracker, 3, 4, 140);
        QCOMPARE(after.size(), std::size_t(1));
        QVERIFY(std::llabs(after.front().second - (140 * kMs - EchoDelayTracker::kTargetLagNs)) <= kMs / 2);
        QVERIFY(after.front().first - before.front().first >= 2'000 * kMs);
    }

    void anEchoThatMovedIsNotTakenForTheNearEnd_data()
    {
        QTest::addColumn<int>("lagMs");
        QTest::addColumn<int>("movedMs");
        // The output moved its playout and said so: the far end moves with it and nothing is doubted.
        QTest::addColumn<bool>("told");
        // The output's latency grew by this much with it (its timestamps jump): doubted at once.
        QTest::addColumn<int>("latencyMs");
        QTest::newRow("the echo comes 20 ms sooner") << 57 << -20 << false << 0;
        QTest::newRow("the echo comes 20 ms later") << 57 << 20 << false << 0;
        QTest::newRow("the output moved its sound 20 ms sooner") << 57 << -20 << true << 0;
        QTest::newRow("the output's latency grew 20 ms, its sound 40") << 57 << 40 << false << 20;
    }

    // The microphone starts hearing the far end 20 ms sooner or later than measured, with nothing
    // reported (a device or the sound server moving its timing), or the output's latency grows and
    // its sink moves the sound by more than that. Until the new lateness is measured and the far end
    // follows, the far end's words start (or end) where the loudness looks for the echo no longer:
    // each would be the near end talking, let through while the canceller takes nothing off. From
    // the first measurement that sees it on (from the latency's change on), the echo still reads
    // as echo.
    void anEchoThatMovedIsNotTakenForTheNearEnd()
    {
        QFETCH(int, lagMs);
        QFETCH(int, movedMs);
        QFETCH(bool, told);
        QFETCH(int, latencyMs);
        EchoDelayTracker tracker;
        Loop loop;
        loop.farEndPauses = true;
        // The change comes in a pause of the far end's, while its last words still come back.
        constexpr double kChange = 3.2;
        QCOMPARE(loop.run(tracker, 0, kChange, lagMs).size(), std::size_t(1));
        if (told)
            tracker.playoutMoved(std::int64_t(movedMs) * kMs);
        bool doubted = false;
        loop.playedLaterNs = std::int64_t(latencyMs) * kMs;
        // A measurement takes half a second of sound, which may still be mostly the old echo's; a
        // jump in the output's timing is seen at once.
        const std::int64_t kSeen = std::int64_t(kChange * 1000) * kMs + (latencyMs ? 0 : 1'100 * kMs);
        int takenForTheNearEnd = 0;
        int blocks = 0;
        loop.heard = [&](std::int64_t time, std::size_t count) {
            doubted = doubted || tracker.lagInDoubt();
            if (time < kSeen)
                return;
            // The room's own noise in the far end's pauses is no echo.
            const auto loudness = tracker.loudness(time, count);
            if (loudness.heard < 100.0 * 100.0)
                return;
            ++blocks;
            if (loudness.heard > loudness.farEnd * EchoDelayTracker::kNearOverFarEnd)
                ++takenForTheNearEnd;
        };
        const auto shifts = loop.run(tracker, kChange, 3, lagMs + movedMs);
        QCOMPARE(shifts.size(), std::size_t(told ? 0 : 1));
        QVERIFY(shifts.empty() || shifts.front().first > kSeen);
        QCOMPARE(doubted, !told);
        QVERIFY2(takenForTheNearEnd == 0,
                 qPrintable(QStringLiteral("%1 of %2 blocks of echo taken for the near end talking")
                                .arg(takenForTheNearEnd)
                                .arg(blocks)));
        QVERIFY(!tracker.lagInDoubt());
    }
};

QTEST_APPLESS_MAIN(EchoDelayTrackerTest)
#include "echo_delay_tracker_test.moc"
