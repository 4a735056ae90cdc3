/*
 * Turns typed audio requests into method channel calls and turns loosely typed answers and events
 * back into texts, entries and signals. Outgoing methods share one forwarding helper and let its
 * failures pass to the caller, while the two queries also check the answer's type before reading
 * it. In the other direction, route events go through a mapping function to a signal once
 * listening has started, and native calls go to the installed handler.
 */
#include "app/core/platform/call_audio_channel.h"

#include <QVariantList>
#include <QVariantMap>

namespace zorva {

CallAudioChannel::CallAudioChannel(std::unique_ptr<MethodChannel> methods, std::unique_ptr<EventChannel> routes,
                                   QObject* parent)
    : QObject(parent), methods_(std::move(methods)), routes_(std::move(routes))
{
    // Connected before anyone can call listenToRoutes, so the first event already has a receiver.
    // An event that maps to no output ends here without a signal.
    connect(routes_.get(), &EventChannel::event, this, [this](const QVariant& value) {
        if (const auto output = mapAudioRouteEvent(value))
            emit routeChanged(*output);
    });
}

CallAudioChannel::~CallAudioChannel() = default;

std::unique_ptr<CallAudioChannel> CallAudioChannel::desktop(QObject* parent)
{
    return std::make_unique<CallAudioChannel>(
        std::make_unique<UnimplementedMethodChannel>(QString::fromLatin1(kMethodChannel)),
        std::make_unique<UnimplementedEventChannel>(QString::fromLatin1(kRouteChannel)), parent);
}

// Hands back the channel's task instead of awaiting it here; the wrappers that await it catch
// nothing.
QCoro::Task<QVariant> CallAudioChannel::invoke(const char* method, const QVariant& arguments)
{
    return methods_->invokeMethod(QString::fromLatin1(method), arguments);
}

QCoro::Task<> CallAudioChannel::requestAudioFocus() { co_await invoke(kRequestAudioFocus); }

QCoro::Task<> CallAudioChannel::abandonAudioFocus() { co_await invoke(kAbandonAudioFocus); }

QCoro::Task<> CallAudioChannel::deactivateAudioSession() { co_await invoke(kDeactivateAudioSession); }

QCoro::Task<> CallAudioChannel::setAudioOutput(const QString& output) { co_await invoke(kSetAudioOutput, output); }

QCoro::Task<std::optional<QString>> CallAudioChannel::getCurrentAudioRoute()
{
    const QVariant answer = co_await invoke(kGetCurrentAudioRoute);
    // The exact type is checked because toString would also convert other values: a number 7 gives
    // none, not "7". A null answer gives none too.
    if (answer.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return answer.toString();
}

QCoro::Task<std::optional<std::vector<AudioOutputEntry>>> CallAudioChannel::getAudioOutputs()
{
    const QVariant answer = co_await invoke(kGetAudioOutputs);
    // An empty list passes and gives an empty vector, which callers can tell apart from none.
    if (answer.typeId() != QMetaType::QVariantList)
        co_return std::nullopt;
    std::vector<AudioOutputEntry> outputs;
    for (const QVariant& item : answer.toList()) {
        // Each element is taken as a map of texts; what is not a text reads as empty.
        const QVariantMap map = item.toMap();
        const auto text = [&](const char* key) {
            const QVariant value = map.value(QString::fromLatin1(key));
            return value.typeId() == QMetaType::QString ? value.toString() : QString();
        };
        outputs.push_back(AudioOutputEntry{text("id"), text("name"), text("type")});
    }
    co_return outputs;
}

QCoro::Task<> CallAudioChannel::enableCallAudioMix() { co_await invoke(kEnableCallAudioMix); }

QCoro::Task<> CallAudioChannel::disableCallAudioMix() { co_await invoke(kDisableCallAudioMix); }

QCoro::Task<> CallAudioChannel::setSpeaker(bool on) { co_await invoke(kSetSpeaker, on); }

QCoro::Task<> CallAudioChannel::handleNativeCall(const QString& method, const QVariant& arguments)
{
    if (!nativeHandler_)
        co_return;
    // A copy: the handler may replace itself while it runs.
    const NativeHandler handler = nativeHandler_;
    // The copy lives in this coroutine's frame, so the handler's captures stay alive until its
    // task has finished, even across suspensions.
    co_await handler(method, arguments);
}

void CallAudioChannel::listenToRoutes()
{
    if (listening_)
        return;
    // Set before the call, so a nested call during listen() returns early. Nothing sets it back.
    listening_ = true;
    routes_->listen();
}

std::optional<QString> CallAudioChannel::mapAudioRouteEvent(const QVariant& event)
{
    if (event.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant name = event.toMap().value(QStringLiteral("event"));
    if (name.typeId() != QMetaType::QString)
        return std::nullopt;
    if (name.toString() == QLatin1String("bluetoothConnected"))
        return QStringLiteral("bluetooth");
    // Losing bluetooth is reported as a change to the earpiece. Other names, such as
    // "wiredConnected", fall through to none.
    if (name.toString() == QLatin1String("bluetoothDisconnected"))
        return QStringLiteral("earpiece");
    return std::nullopt;
}

}  // namespace zorva
