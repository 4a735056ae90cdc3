#pragma once

#include <QString>
#include <QTimer>

#include <vector>

struct _GstElement;

namespace zorva::testing {

// What the room tests and the outside-peer program hear, as 16 kHz mono samples in [-1, 1].
// GStreamer is initialised on first use.
inline constexpr int kProbeRate = 16000;

// What a sound server's source plays for `ms` (the first 100 ms, the stream settling, left out);
// the event loop runs meanwhile. Empty when the pipeline cannot be made.
std::vector<double> record(const QString& device, int ms);
// The sound of an audio file (any format GStreamer reads).
std::vector<double> decodeFile(const QString& path);

double rms(const std::vector<double>& samples);
// The loudest frequency between 100 and 2000 Hz, in 5 Hz steps.
int peakFrequency(const std::vector<double>& samples);
// The amplitude of the `frequency` component of `samples` (a full-scale sine reads 1).
double toneLevel(const std::vector<double>& samples, int frequency);

// Someone talking into `sink`: noise, which carries every frequency a voice has, in syllables of
// 300 ms with pauses of 200 ms between them, as a voice comes and goes (a sound that never pauses
// is background noise to the voice processor, and it fills the pauses the canceller leaves).
class Voice {
public:
    explicit Voice(const QString& sink);
    ~Voice();
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;
    bool running() const { return pipeline_ != nullptr; }

private:
    _GstElement* pipeline_ = nullptr;
    _GstElement* syllables_ = nullptr;
    QTimer timer_;
    bool talking_ = true;
};

}  // namespace zorva::testing
