// The voice session's per-reply and per-chunk costs. Prints figures only.
//  1. A 30-second reply (1.44 MB of PCM) amplified and wrapped as a WAV file: the median over a
//     few dozen runs (the target is below 10 ms).
//  2. One microphone chunk (20 ms, 960 bytes) encoded as an append event: the median per event
//     over batches (the target is below 20 µs).
#include "app/core/voice/voice_client_events.h"
#include "app/core/voice/voice_pcm.h"
#include "bench/bench_support.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorva;
using namespace zorva::bench;

namespace {

QByteArray noise(qsizetype bytes)
{
    QByteArray out(bytes, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (qsizetype i = 0; i < bytes; ++i)
        out[i] = char(generator.bounded(256));
    return out;
}

}  // namespace

int main()
{
    const QByteArray reply = noise(30 * kVoiceBytesPerSecond);
    std::vector<double> replyMs;
    qsizetype sink = 0;
    for (int run = 0; run < 40; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray wav = buildWav(amplifyPcm16(reply, 1.8));
        replyMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        sink += wav.size();
    }

    const QByteArray chunk = noise(960);
    constexpr int kBatch = 2000;
    std::vector<double> appendUs;
    for (int run = 0; run < 30; ++run) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kBatch; ++i)
            sink += voice_events::audioAppend(chunk).size();
        appendUs.push_back(double(timer.nsecsElapsed()) / 1e3 / kBatch);
    }

    std::printf("30 s reply amplified and wrapped: %.2f ms median (target < 10 ms)\n", median(replyMs));
    std::printf("append event of a 20 ms chunk: %.2f us median (target < 20 us)\n", median(appendUs));
    std::printf("(%lld bytes produced)\n", static_cast<long long>(sink));
    return 0;
}
