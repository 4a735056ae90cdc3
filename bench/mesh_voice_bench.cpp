// One 20 ms packet of a mesh call, both ways, on one core: capture to datagram (Opus encode, seal
// with the datagram key, frame) and datagram to playout (decode the frame, open, jitter buffer,
// Opus decode). Target: each under 0.5 ms. Prints figures only.
//
//   build/mesh_voice_bench [packets]   (default 2000)
#include "app/core/testing/fake_voice_audio.h"
#include "app/features/mesh/data/mesh_datagram_cipher.h"
#include "app/features/mesh/data/voice/jitter_buffer.h"
#include "app/features/mesh/data/voice/mesh_voice_frame.h"
#include "app/features/mesh/data/voice/opus_codec.h"
#include "bench/bench_support.h"

#include <QCoreApplication>

#include <cstdio>
#include <vector>

using namespace zorva;

// Carries each packet through both directions in one pass of the loop: the datagram built in the
// send half is the input of the receive half. The encoder, the decoder and the jitter buffer
// outlive the passes, so packets must go through them in sequence order. Each half is timed apart
// in the thread's CPU time, and the medians are printed at the end.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is no number gives 0 from atoi, which is raised to 1, so there is at least one
    // sample for the medians.
    const int packets = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const QByteArray secret(32, '\x42');
    const MeshDatagramCipher outbound = MeshDatagramCipher::derive(CipherDirection::aToB, secret);
    // The same direction as outbound, because this end opens what that one sealed.
    const MeshDatagramCipher inbound = MeshDatagramCipher::derive(CipherDirection::aToB, secret);
    OpusEncoder encoder;
    OpusDecoder decoder;
    JitterBuffer jitter;
    const QList<std::int16_t> speech = testing::FakeFrameCapture::tone(440, 320 * 50);

    std::vector<double> send;
    std::vector<double> receive;
    std::size_t played = 0;
    for (int i = 0; i < packets; ++i) {
        // The tone is reused every 50 packets: packet 53 takes slice 3, from sample 960.
        const QList<std::int16_t> pcm = speech.mid((i % 50) * 320, 320);
        const quint64 sequence = quint64(i) + 1;

        double start = bench::threadCpuMs();
        const QByteArray packet = encoder.encode(pcm);
        const QByteArray datagram =
            MeshVoiceFrame{MeshVoiceFrameType::audio, 42, sequence, outbound.encrypt(packet, sequence)}.encode();
        send.push_back(bench::threadCpuMs() - start);

        start = bench::threadCpuMs();
        const MeshVoiceFrame frame = MeshVoiceFrame::decode(datagram);
        jitter.insert(frame.sequence, inbound.decrypt(frame.payload, frame.sequence));
        const std::optional<JitterFrame> next = jitter.pull();
        // A pull may yield no bytes to decode; that packet's time then lacks the decoding.
        if (next && next->bytes)
            played += std::size_t(decoder.decode(*next->bytes, 320).size());
        receive.push_back(bench::threadCpuMs() - start);
    }
    std::printf("mesh voice, %d packets of 20 ms (target: each direction under 0.5 ms per packet)\n", packets);
    std::printf("  capture to datagram (encode, seal, frame):       median %.3f ms\n", bench::median(send));
    std::printf("  datagram to playout (frame, open, jitter, decode): median %.3f ms\n", bench::median(receive));
    std::printf("  samples played: %zu\n", played);
    return 0;
}
