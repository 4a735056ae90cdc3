#pragma once

#include "app/features/notifications/models/captured_notification.h"
#include "app/features/notifications/notification_filter.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QVariantMap>

#include <memory>

namespace zorva {

class EventChannel;
class MethodChannel;

// The stream of newly captured notifications. Malformed events arrive as `error`; the stream goes on.
class CapturedNotificationStream : public QObject {
    Q_OBJECT
signals:
    void notification(const zorva::CapturedNotification& notification);
    void error(const QString& message);
};

// The bridge to the native listener of other applications' notifications. Failures of the channel
// (no native side, a native error) reach the caller unchanged.
class NotificationPlatform {
public:
    virtual ~NotificationPlatform() = default;
    virtual QCoro::Task<bool> isNotificationAccessGranted() = 0;
    virtual QCoro::Task<> openNotificationAccessSettings() = 0;
    virtual QCoro::Task<QList<CapturedNotification>> getRecent(const NotificationFilter& filter) = 0;
    // The native answer with every key as text; {"ok": false, "error": "null_response"} for none.
    virtual QCoro::Task<QVariantMap> reply(const QString& key, const QString& text) = 0;
    // Built on first use and the same afterwards.
    virtual CapturedNotificationStream& notificationStream() = 0;
};

// NotificationPlatform over the method channel "zorva_id/notifications/cmd" and the event channel
// "zorva_id/notifications/stream".
class MethodChannelNotificationPlatform final : public NotificationPlatform {
public:
    static constexpr const char* kMethodChannel = "zorva_id/notifications/cmd";
    static constexpr const char* kEventChannel = "zorva_id/notifications/stream";

    MethodChannelNotificationPlatform(std::unique_ptr<MethodChannel> methods, std::unique_ptr<EventChannel> events);
    ~MethodChannelNotificationPlatform() override;

    QCoro::Task<bool> isNotificationAccessGranted() override;
    QCoro::Task<> openNotificationAccessSettings() override;
    QCoro::Task<QList<CapturedNotification>> getRecent(const NotificationFilter& filter) override;
    QCoro::Task<QVariantMap> reply(const QString& key, const QString& text) override;
    CapturedNotificationStream& notificationStream() override;

private:
    std::unique_ptr<MethodChannel> methods_;
    std::unique_ptr<EventChannel> events_;
    std::unique_ptr<CapturedNotificationStream> stream_;
};

}  // namespace zorva
