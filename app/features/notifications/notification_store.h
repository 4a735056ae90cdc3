#pragma once

#include "app/features/notifications/notification_platform.h"

#include <QCoroTask>
#include <QObject>

#include <deque>

namespace zorva {

// The most recent notifications other applications posted (at most 50, oldest first, in arrival
// order, lost with the process), and replies to them. It listens to the platform's stream from
// its construction to the end of the process. UI thread only.
class NotificationStore : public QObject {
    Q_OBJECT
public:
    static constexpr int kCapacity = 50;

    explicit NotificationStore(NotificationPlatform& platform);

    const std::deque<CapturedNotification>& ring() const { return ring_; }

    // The platform's answer for the filter; the ring is not consulted.
    QCoro::Task<QList<CapturedNotification>> recent(const NotificationFilter& filter);
    // Sends the reply even for a key the ring does not hold (after a warning line). Fails with
    // NotificationReplyException unless the native side answers "ok": true.
    QCoro::Task<> replyOnKey(const QString& key, const QString& text);

signals:
    void captured(const zorva::CapturedNotification& notification);

private:
    void add(const CapturedNotification& notification);

    NotificationPlatform& platform_;
    std::deque<CapturedNotification> ring_;
};

// Whether the user lets the app read other applications' notifications. Each answer is published
// on `grantChanged` only when it differs from the last one published (the first always is).
class NotificationPermissionService : public QObject {
    Q_OBJECT
public:
    explicit NotificationPermissionService(NotificationPlatform& platform) : platform_(platform) {}

    // A failure of the platform propagates and publishes nothing.
    QCoro::Task<bool> isGranted();
    QCoro::Task<> openSettings();

signals:
    void grantChanged(bool granted);

private:
    NotificationPlatform& platform_;
    std::optional<bool> last_;
};

}  // namespace zorva
