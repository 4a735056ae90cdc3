/*
 * Carries the notification bridge's calls over a method channel and turns values from an event
 * channel into typed signals. A filter goes out as an argument map, and records come back through
 * CapturedNotification::fromMap, both for getRecent() and for the live stream. The two paths treat
 * a malformed record differently: getRecent() throws to its caller, while the stream emits an
 * error and goes on. The event channel is not listened to until notificationStream() is first
 * called.
 */
#include "app/features/notifications/notification_platform.h"

#include "app/core/platform/channels/app_channel.h"
#include "app/core/utils/json_reader.h"

namespace zorva {

MethodChannelNotificationPlatform::MethodChannelNotificationPlatform(std::unique_ptr<MethodChannel> methods,
                                                                     std::unique_ptr<EventChannel> events)
    : methods_(std::move(methods)), events_(std::move(events))
{
}

// Defined here because the header only forward-declares the channel types, and unique_ptr needs
// them complete to delete them.
MethodChannelNotificationPlatform::~MethodChannelNotificationPlatform() = default;

QCoro::Task<bool> MethodChannelNotificationPlatform::isNotificationAccessGranted()
{
    const QVariant answer = co_await methods_->invokeMethod(QString::fromUtf8("isNotificationAccessGranted"));
    // The type is tested first because toBool() would also turn a text such as "yes" or a number
    // such as 1 into true.
    co_return answer.typeId() == QMetaType::Bool&& answer.toBool();
}

QCoro::Task<> MethodChannelNotificationPlatform::openNotificationAccessSettings()
{
    co_await methods_->invokeMethod(QString::fromUtf8("openNotificationAccessSettings"));
}

QCoro::Task<QList<CapturedNotification>> MethodChannelNotificationPlatform::getRecent(const NotificationFilter& filter)
{
    const QVariant answer = co_await methods_->invokeMethod(QString::fromUtf8("getRecent"), filter.toMethodArgs());
    QList<CapturedNotification> records;
    // No answer counts as no records; this has to come before the type test, which would throw for
    // it.
    if (answer.isNull() || !answer.isValid())
        co_return records;
    if (answer.typeId() != QMetaType::QVariantList)
        throw JsonDecodeError(QString::fromUtf8("getRecent: the answer is not a list"));
    // An item that is not a map is skipped, but a map with a malformed field throws and the whole
    // list is lost.
    for (const QVariant& item : answer.toList()) {
        if (item.typeId() == QMetaType::QVariantMap)
            records.append(CapturedNotification::fromMap(item.toMap()));
    }
    co_return records;
}

QCoro::Task<QVariantMap> MethodChannelNotificationPlatform::reply(const QString& key, const QString& text)
{
    QVariantMap arguments;
    arguments.insert(QString::fromUtf8("key"), key);
    arguments.insert(QString::fromUtf8("text"), text);
    const QVariant answer = co_await methods_->invokeMethod(QString::fromUtf8("reply"), arguments);
    if (answer.isNull() || !answer.isValid()) {
        QVariantMap none;
        none.insert(QString::fromUtf8("ok"), false);
        none.insert(QString::fromUtf8("error"), QString::fromUtf8("null_response"));
        co_return none;
    }
    // An answer that cannot be read as a map becomes an empty one, which
    // NotificationStore::replyOnKey() reports as "unknown_error".
    co_return answer.toMap();
}

CapturedNotificationStream& MethodChannelNotificationPlatform::notificationStream()
{
    if (!stream_) {
        stream_ = std::make_unique<CapturedNotificationStream>();
        CapturedNotificationStream* stream = stream_.get();
        QObject::connect(events_.get(), &EventChannel::event, stream, [stream](const QVariant& value) {
            if (value.typeId() != QMetaType::QVariantMap)
                return;
            std::optional<CapturedNotification> record;
            // Caught here because Qt does not support exceptions passing from a slot through the
            // signal that called it.
            try {
                record = CapturedNotification::fromMap(value.toMap());
            } catch (const JsonDecodeError& e) {
                emit stream->error(e.message());
                return;
            }
            emit stream->notification(*record);
        });
        QObject::connect(events_.get(), &EventChannel::error, stream, &CapturedNotificationStream::error);
        // Listening starts after both connections are made, so that an event delivered at once
        // still finds its receiver.
        events_->listen();
    }
    return *stream_;
}

}  // namespace zorva
