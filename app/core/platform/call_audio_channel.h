#pragma once

#include "app/core/platform/channels/app_channel.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zorva {

// One output the native audio session offers ("getAudioOutputs").
struct AudioOutputEntry {
    QString id;
    QString name;
    QString type;

    bool operator==(const AudioOutputEntry&) const = default;
};

// The app's one door to the native audio session of calls: the method channel "zorva_id/audio"
// (both ways) and the route events of "zorva_id/audio_route". Calls, the assistant's voice screens
// and dictation all go through it; nobody else opens these channels.
//
// Every method may fail (on the desktop each fails with MissingPluginException, as no native side
// exists); callers catch or ignore the failure. Native calls to the app ("audioInterrupted",
// "audioResumed") reach the handler installed last, and nothing when none is. Route events become
// `routeChanged` with the output they name. UI thread only.
class CallAudioChannel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kMethodChannel = "zorva_id/audio";
    static constexpr const char* kRouteChannel = "zorva_id/audio_route";

    // The method names, as the native side knows them.
    static constexpr const char* kRequestAudioFocus = "requestAudioFocus";
    static constexpr const char* kAbandonAudioFocus = "abandonAudioFocus";
    static constexpr const char* kDeactivateAudioSession = "deactivateAudioSession";
    static constexpr const char* kSetAudioOutput = "setAudioOutput";
    static constexpr const char* kGetCurrentAudioRoute = "getCurrentAudioRoute";
    static constexpr const char* kGetAudioOutputs = "getAudioOutputs";
    static constexpr const char* kEnableCallAudioMix = "enableCallAudioMix";
    static constexpr const char* kDisableCallAudioMix = "disableCallAudioMix";
    static constexpr const char* kSetSpeaker = "setSpeaker";
    // What the native side calls.
    static constexpr const char* kAudioInterrupted = "audioInterrupted";
    static constexpr const char* kAudioResumed = "audioResumed";

    CallAudioChannel(std::unique_ptr<MethodChannel> methods, std::unique_ptr<EventChannel> routes,
                     QObject* parent = nullptr);
    ~CallAudioChannel() override;

    // The desktop's channel: no native side.
    static std::unique_ptr<CallAudioChannel> desktop(QObject* parent = nullptr);

    QCoro::Task<> requestAudioFocus();
    QCoro::Task<> abandonAudioFocus();
    QCoro::Task<> deactivateAudioSession();
    // "earpiece", "speaker", "bluetooth", "headphones", or a name from the outputs list.
    QCoro::Task<> setAudioOutput(const QString& output);
    // The route the native side reports; none when it answers something other than a text.
    QCoro::Task<std::optional<QString>> getCurrentAudioRoute();
    // The outputs the native side lists; none when it answers something other than a list.
    QCoro::Task<std::optional<std::vector<AudioOutputEntry>>> getAudioOutputs();
    QCoro::Task<> enableCallAudioMix();
    QCoro::Task<> disableCallAudioMix();
    QCoro::Task<> setSpeaker(bool on);

    // Native calls to the app. The handler answers nothing; an empty handler removes it.
    using NativeHandler = std::function<QCoro::Task<>(const QString& method, const QVariant& arguments)>;
    void setNativeHandler(NativeHandler handler) { nativeHandler_ = std::move(handler); }
    bool hasNativeHandler() const { return bool(nativeHandler_); }
    // Where the native side's calls arrive; without a handler they are dropped.
    QCoro::Task<> handleNativeCall(const QString& method, const QVariant& arguments = {});

    // Starts the route events (once; later calls do nothing).
    void listenToRoutes();

    // {"event": "bluetoothConnected"} gives "bluetooth", {"event": "bluetoothDisconnected"} gives
    // "earpiece"; anything else gives none.
    static std::optional<QString> mapAudioRouteEvent(const QVariant& event);

signals:
    // A route event that names an output.
    void routeChanged(const QString& output);

private:
    QCoro::Task<QVariant> invoke(const char* method, const QVariant& arguments = {});

    std::unique_ptr<MethodChannel> methods_;
    std::unique_ptr<EventChannel> routes_;
    NativeHandler nativeHandler_;
    bool listening_ = false;
};

}  // namespace zorva
