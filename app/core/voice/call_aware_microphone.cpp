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

void CallAwareMicrophone::deliver(const QByteArray& chunk)
{
    // The taker may stop the capture while it is handed the chunk.
    const std::function<void(const QByteArray&)> onChunk = onChunk_;
    if (onChunk)
        onChunk(chunk);
}

// Both sources stop calling these before this object goes (stop() ends them).
std::function<void(const QByteArray&)> CallAwareMicrophone::fromDevice()
{
    return [this](const QByteArray& chunk) {
        if (deviceRunning_)
            deliver(chunk);
    };
}

std::function<void(const QByteArray&)> CallAwareMicrophone::fromCall()
{
    return [this](const QByteArray& chunk) {
        if (deviceRunning_) {
            // The call's microphone gives its first sound: the device's, which the capture heard until
            // now, ends here.
            deviceRunning_ = false;
            if (device_)
                device_->stop();
            qCInfo(lcCallCapture).noquote() << "[Capture] now hears the call's microphone";
        }
        deliver(chunk);
    };
}

bool CallAwareMicrophone::start(std::function<void(const QByteArray& chunk)> onChunk, QString* error)
{
    stop();
    onChunk_ = std::move(onChunk);
    if (port_)
        tap_ = port_->listen(fromCall());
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
    deviceRunning_ = true;  // what it gives while starting counts
    if (!device_->start(fromDevice(), error)) {
        deviceRunning_ = false;
        onChunk_ = {};
        return false;
    }
    running_ = true;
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
    // The new call's microphone (or none) replaces the old call's. One that gives no sound yet (just
    // opened) takes over from the device's at its first chunk.
    tap_.reset();
    if (port_)
        tap_ = port_->listen(fromCall());
    if (tap_ || deviceRunning_ || !device_)
        return;
    QString error;
    deviceRunning_ = true;  // what it gives while starting counts
    deviceRunning_ = device_->start(fromDevice(), &error);
    if (deviceRunning_)
        qCInfo(lcCallCapture).noquote() << "[Capture] no call's microphone: back to the device's";
    else
        qCWarning(lcCallCapture).noquote() << "[Capture] no call's microphone and the device's cannot start:" << error;
}

}  // namespace zorva
