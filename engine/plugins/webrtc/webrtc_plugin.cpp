#include "engine/plugins/webrtc/webrtc_plugin.h"

#include <QAudioDevice>
#include <QCameraDevice>
#include <QMediaDevices>

#include <memory>

namespace zorva::engine {

namespace {

class DesktopWebRtc final : public WebRtcPlugin {
public:
    QList<MediaDeviceInfo> enumerateDevices() const override
    {
        QList<MediaDeviceInfo> devices;
        const QAudioDevice defaultInput = QMediaDevices::defaultAudioInput();
        for (const QAudioDevice& device : QMediaDevices::audioInputs())
            devices.append({QString::fromUtf8(device.id()), device.description(), MediaDeviceInfo::Kind::AudioInput,
                            device == defaultInput});
        const QAudioDevice defaultOutput = QMediaDevices::defaultAudioOutput();
        for (const QAudioDevice& device : QMediaDevices::audioOutputs())
            devices.append({QString::fromUtf8(device.id()), device.description(), MediaDeviceInfo::Kind::AudioOutput,
                            device == defaultOutput});
        const QCameraDevice defaultCamera = QMediaDevices::defaultVideoInput();
        for (const QCameraDevice& device : QMediaDevices::videoInputs())
            devices.append({QString::fromUtf8(device.id()), device.description(), MediaDeviceInfo::Kind::VideoInput,
                            device == defaultCamera});
        return devices;
    }

    bool selectAudioOutput(const QString& deviceId) override
    {
        for (const QAudioDevice& device : QMediaDevices::audioOutputs())
            if (QString::fromUtf8(device.id()) == deviceId) {
                selectedOutput_ = deviceId;
                return true;
            }
        return false;
    }

    QString selectedAudioOutput() const override { return selectedOutput_; }

private:
    QString selectedOutput_;
};

}  // namespace

void registerWebRtcPlugin(PluginRegistrar* registrar) { registrar->addPlugin(std::make_unique<DesktopWebRtc>()); }

}  // namespace zorva::engine
