#pragma once

#include "app/core/notifications/local_notification_facility.h"

#include <QDBusConnection>
#include <QHash>
#include <QStringList>

#include <optional>

namespace zorva {

// Local notifications through the desktop's notification service on the session bus
// (org.freedesktop.Notifications). Where no session bus or no such service is reachable, every
// show and cancel fails with NotificationFacilityError. Initialising always succeeds: whether a
// service runs is found out per request, so one started later is used.
//
// Summary and body are sent as plain text: where the service reads markup in the body, the text is
// escaped so that it shows exactly as given. A click on the notification's default action emits
// `tapped` with the payload the notification was shown with. An incoming call asks for the desktop's
// incoming-call sound; whether the service plays sounds at all is its "sound" capability.
class FreedesktopNotificationFacility final : public LocalNotificationFacility {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";

    explicit FreedesktopNotificationFacility(QDBusConnection bus = QDBusConnection::sessionBus(),
                                             QString appName = QStringLiteral("Zorva ID"));

    QCoro::Task<> initialize(const NotificationFacilitySettings& settings) override;
    QCoro::Task<> show(int id, const QString& title, const QString& body, const QString& payload,
                       NotificationAlert alert) override;
    QCoro::Task<> cancel(int id) override;
    QCoro::Task<bool> playsSounds() override;

    // What a ringing call asks of the service: the sound of the freedesktop sound naming, the
    // standard category, and critical urgency (a byte, as the protocol wants it).
    static constexpr const char* kCallSoundName = "phone-incoming-call";
    static constexpr const char* kCallCategory = "call.incoming";
    static constexpr unsigned char kCriticalUrgency = 2;

private slots:
    void onActionInvoked(uint serverId, const QString& actionKey);

private:
    QCoro::Task<> requireService();
    // The service's capabilities, asked once.
    QCoro::Task<QStringList> capabilities();

    QDBusConnection bus_;
    QString appName_;
    QString defaultActionName_;
    std::optional<QStringList> capabilities_;
    QHash<int, uint> serverIds_;     // our id -> the service's id of the shown notification
    QHash<uint, QString> payloads_;  // the service's id -> payload
    bool listening_ = false;
};

}  // namespace zorva
