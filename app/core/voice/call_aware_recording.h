#pragma once

#include "app/core/voice/call_aware_microphone.h"
#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

namespace zorva {

class CallMicrophonePort;

// A file recording of the microphone (a voice note) that, while a call runs, records the call's
// microphone after its echo canceller, noise suppressor and gain control, so that the far end the
// loudspeaker plays is not in it; outside a call the recorder's own capture, as before. A recording
// keeps the source it started with: one started before a call records the device until it is
// stopped, and one started during a call goes on with the device's microphone if the call ends
// first. The recorder's `finished` and `errorOccurred` report the file as for any recording.
// UI thread only.
class CallAwareRecording final : public QObject {
    Q_OBJECT
public:
    // `port` may be null: the recorder's own capture only.
    CallAwareRecording(engine::AudioRecorderPlugin& recorder, const CallMicrophonePort* port,
                       QObject* parent = nullptr);
    ~CallAwareRecording() override;

    // As the recorder's `start`.
    bool start(const QString& filePath, const engine::RecordingFormat& format, QString* error = nullptr);
    // As the recorder's `stop`: the sound of the time held still comes in.
    void stop();
    // As the recorder's `cancel`.
    void cancel();
    // Whether the recording that runs hears the call's microphone.
    bool hearsTheCall() const { return feeding_ && feeding_->hearsTheCall(); }

private:
    void stopFeeding();

    engine::AudioRecorderPlugin& recorder_;
    const CallMicrophonePort* port_;
    // The call's microphone handed to a fed recording, until its file is written.
    std::unique_ptr<CallAwareMicrophone> feeding_;
    QString feedingPath_;
    QTimer patience_;
};

}  // namespace zorva
