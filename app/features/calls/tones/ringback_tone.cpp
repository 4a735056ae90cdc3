// Writes the call screen's ring-back sound: two bursts of a 425 Hz tone (0.4 s each, 0.2 s
// apart), 16-bit mono PCM at 16 kHz, with short fades so the bursts do not click. The screen
// starts it every 6.2 s, so the sound stays far shorter than that.
//
//     ringback_tone <output.wav>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <vector>

namespace {

constexpr int kRate = 16000;
constexpr double kFrequency = 425.0;
constexpr double kBurstSeconds = 0.4;
constexpr double kGapSeconds = 0.2;
constexpr double kFadeSeconds = 0.01;
constexpr double kAmplitude = 0.45;

void put16(std::ofstream& out, std::uint16_t v) { out.put(char(v & 0xFF)).put(char(v >> 8)); }
void put32(std::ofstream& out, std::uint32_t v)
{
    put16(out, std::uint16_t(v & 0xFFFF));
    put16(out, std::uint16_t(v >> 16));
}

void appendBurst(std::vector<std::int16_t>& samples)
{
    const int count = int(kBurstSeconds * kRate);
    const int fade = int(kFadeSeconds * kRate);
    for (int i = 0; i < count; ++i) {
        double gain = 1.0;
        if (i < fade)
            gain = double(i) / fade;
        else if (i > count - fade)
            gain = double(count - i) / fade;
        const double value = std::sin(2 * M_PI * kFrequency * i / kRate) * kAmplitude * gain;
        samples.push_back(std::int16_t(std::lround(value * 32767)));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: ringback_tone <output.wav>\n";
        return 2;
    }
    std::vector<std::int16_t> samples;
    appendBurst(samples);
    samples.insert(samples.end(), std::size_t(kGapSeconds * kRate), 0);
    appendBurst(samples);
    samples.insert(samples.end(), std::size_t(kGapSeconds * kRate), 0);

    std::ofstream out(argv[1], std::ios::binary);
    const std::uint32_t dataBytes = std::uint32_t(samples.size() * 2);
    out.write("RIFF", 4);
    put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, kRate);
    put32(out, kRate * 2);
    put16(out, 2);
    put16(out, 16);
    out.write("data", 4);
    put32(out, dataBytes);
    for (const std::int16_t s : samples)
        put16(out, std::uint16_t(s));
    return out ? 0 : 1;
}
