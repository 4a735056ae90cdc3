#include "app/core/voice/call_aware_microphone.h"

#include <QLoggingCategory>

namespace zorva {

namespace {
Q_LOGGING_CATEGORY(lcCallCapture, "zorva.voice.capture")
}

CallAwareMicrophone::CallAwareMicrophone(const CallMicrophonePort* port, std::unique_ptr<PcmMicrophone> device,
                                         QObject* parent)
    : QObject(parent), port_(port), device_(std::move(device))
{
    if (port_)
        connect(port_, &CallMicrophonePort::callChanged, this, &CallAwareMicrophone::follow);
}

CallAwareMicrophone::~CallAwareMicrophone() { stop(); }

std::function<void(const QByteArray&)> CallAwareMicrophone::forward()
{
    // Both sources stop calling it before this object goes (stop() ends them).
    return [this](const QByteArray& chunk) {
        if (onChunk_)
            onChunk_(chunk);
    };
}

bool CallAwareMicrophone::start(std::function<void(const QByteArray& chunk)> onChunk, QString* error)
{
    stop();
    onChunk_ = std::move(onChunk);
    if (port_)
        tap_ = port_->listen(forward());
    if (tap_) {
        running_ = true;
        return true;
    }
    if (!device_) {
        onChunk_ = {};
        if (error)
            *error = QStringLiteral("no microphone");
        return false;
    }
    if (!device_->start(forward(), error)) {
        onChunk_ = {};
        return false;
    }
    running_ = true;
    deviceRunning_ = true;
    return true;
}

void CallAwareMicrophone::stop()
{
    running_ = false;
    tap_.reset();
    if (deviceRunning_ && device_)
        device_->stop();
    deviceRunning_ = false;
    onChunk_ = {};
}

bool CallAwareMicrophone::isAvailable() const
{
    return (port_ && port_->inCall()) || (device_ && device_->isAvailable());
}

void CallAwareMicrophone::follow()
{
    if (!running_)
        return;
    // The new call's microphone (or none) replaces the old call's; the device's only runs without one.
    tap_.reset();
    if (port_)
        tap_ = port_->listen(forward());
    if (tap_) {
        if (deviceRunning_ && device_)
            device_->stop();
        deviceRunning_ = false;
        qCInfo(lcCallCapture).noquote() << "[Capture] now hears the call's microphone";
        return;
    }
    if (deviceRunning_ || !device_)
        return;
    QString error;
    deviceRunning_ = device_->start(forward(), &error);
    if (deviceRunning_)
        qCInfo(lcCallCapture).noquote() << "[Capture] the call ended: back to the device's microphone";
    else
        qCWarning(lcCallCapture).noquote()
            << "[Capture] the call ended and the device's microphone cannot start:" << error;
}

}  // namespace zorva
