#include "app/core/voice/call_aware_recording.h"

#include "app/core/voice/plugin_voice_audio.h"

namespace zorva {

namespace {

// The recorder waits this long for the held time's sound before it closes the file anyway; the
// feeding ends a little after, should its report never come.
constexpr int kFeedingAfterStopMs = 8000;
constexpr int kPcmRate = 24000;

}  // namespace

CallAwareRecording::CallAwareRecording(engine::AudioRecorderPlugin& recorder, const CallMicrophonePort* port,
                                       QObject* parent)
    : QObject(parent), recorder_(recorder), port_(port)
{
    patience_.setSingleShot(true);
    connect(&patience_, &QTimer::timeout, this, &CallAwareRecording::stopFeeding);
    connect(&recorder_, &engine::AudioRecorderPlugin::finished, this, [this](const QString& path) {
        if (path == feedingPath_)
            stopFeeding();
    });
    // A failed fed recording names no file; only one runs at a time.
    connect(&recorder_, &engine::AudioRecorderPlugin::errorOccurred, this, [this] {
        if (feeding_ && !recorder_.isRecording())
            stopFeeding();
    });
}

CallAwareRecording::~CallAwareRecording() { stopFeeding(); }

bool CallAwareRecording::start(const QString& filePath, const engine::RecordingFormat& format, QString* error)
{
    if (!port_ || !port_->inCall())
        return recorder_.start(filePath, format, error);
    stopFeeding();
    if (!recorder_.startFed(filePath, format, kPcmRate, error))
        return false;
    // When the call's microphone is not running (or the call ends), the device's plain PCM stream.
    feeding_ = std::make_unique<CallAwareMicrophone>(port_, std::make_unique<PluginPcmMicrophone>(recorder_));
    feedingPath_ = filePath;
    if (!feeding_->start([this](const QByteArray& chunk) { recorder_.feed(chunk); }, error)) {
        feeding_.reset();
        feedingPath_.clear();
        recorder_.cancel();
        return false;
    }
    return true;
}

void CallAwareRecording::stop()
{
    recorder_.stop();
    if (feeding_)
        patience_.start(kFeedingAfterStopMs);
}

void CallAwareRecording::cancel()
{
    recorder_.cancel();
    stopFeeding();
}

void CallAwareRecording::stopFeeding()
{
    patience_.stop();
    if (feeding_)
        feeding_->stop();
    feeding_.reset();
    feedingPath_.clear();
}

}  // namespace zorva
