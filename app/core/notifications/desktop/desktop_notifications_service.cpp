#include "app/core/notifications/desktop/desktop_notifications_service.h"

#include "app/core/notifications/local_notification_facility.h"
#include "app/core/notifications/notification_keys.h"
#include "app/core/utils/log_redaction.h"

namespace zorva {

DesktopNotificationsService::DesktopNotificationsService(LocalNotificationFacility& facility) : facility_(facility)
{
    connect(&facility_, &LocalNotificationFacility::tapped, this, [this](const QString& payload) {
        if (onTap_)
            onTap_(payload);
    });
}

QCoro::Task<> DesktopNotificationsService::initialize(TapHandler onTap)
{
    if (initialized_ || initializing_)
        co_return;
    initializing_ = true;
    NotificationFacilitySettings settings;
    settings.linuxDefaultActionName = QString::fromLatin1(kDefaultActionName);
    try {
        co_await facility_.initialize(settings);
    } catch (...) {
        initializing_ = false;
        throw;
    }
    initializing_ = false;
    onTap_ = std::move(onTap);
    initialized_ = true;
}

QCoro::Task<> DesktopNotificationsService::showMessage(const QString& title, const QString& body,
                                                       const QString& payload)
{
    co_await show(title, body, payload, NotificationAlert::Ordinary);
}

QCoro::Task<> DesktopNotificationsService::showCallInvite(const QString& title, const QString& body,
                                                          const QString& payload)
{
    co_await show(title, body, payload, NotificationAlert::IncomingCall);
}

QCoro::Task<> DesktopNotificationsService::show(const QString& title, const QString& body, const QString& payload,
                                                NotificationAlert alert)
{
    if (!initialized_)
        co_return;
    co_await facility_.show(desktopNotificationId(payload), redactText(title), redactText(body), payload, alert);
}

QCoro::Task<bool> DesktopNotificationsService::callNotificationRings()
{
    if (!initialized_)
        co_return false;
    const bool rings = co_await facility_.playsSounds();
    co_return rings;
}

}  // namespace zorva
