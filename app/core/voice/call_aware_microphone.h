#pragma once

#include "app/core/voice/call_microphone_port.h"
#include "app/core/voice/voice_audio_io.h"

#include <QObject>

#include <functional>
#include <memory>

namespace zorva {

// A capture's microphone that follows the calls: while a call runs, the call's microphone after its
// echo canceller, noise suppressor and gain control (so that the far end the loudspeaker plays is
// not recorded); otherwise the device's own. A call (or a call's microphone) that starts while it
// runs takes over from the device, and one that ends or stops hands back to the device, so a
// capture goes on whatever the call does. At a move to the call the device's goes on until the
// call's gives its first sound, and from then on only the call's is heard: nothing in between is
// lost or heard twice. Chunks on the UI thread, at 24,000 Hz from either source; none after `stop`
// returns.
class CallAwareMicrophone final : public QObject, public PcmMicrophone {
    Q_OBJECT
public:
    // `port` may be null (no calls in this run): the device only.
    CallAwareMicrophone(const CallMicrophonePort* port, std::unique_ptr<PcmMicrophone> device,
                        QObject* parent = nullptr);
    ~CallAwareMicrophone() override;

    bool start(std::function<void(const QByteArray& chunk)> onChunk, QString* error) override;
    void stop() override;
    bool isAvailable() const override;
    // Whether the capture now hears the call's microphone (and no longer the device's).
    bool hearsTheCall() const { return tap_ != nullptr && !deviceRunning_; }

private:
    // A call or its microphone started or ended: the capture moves to the source there is now.
    void follow();
    std::function<void(const QByteArray&)> fromDevice();
    std::function<void(const QByteArray&)> fromCall();
    void deliver(const QByteArray& chunk);

    const CallMicrophonePort* port_;
    std::unique_ptr<PcmMicrophone> device_;
    std::function<void(const QByteArray&)> onChunk_;
    std::unique_ptr<CallMicrophonePort::Tap> tap_;
    bool running_ = false;
    bool deviceRunning_ = false;
};

}  // namespace zorva
