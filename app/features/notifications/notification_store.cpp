/*
 * Keeps a short memory of arriving notifications, forwards queries and replies to the platform,
 * and publishes changes of the access grant. Live records come from the platform's stream into
 * add(), which stores them and then announces them. Queries go past that memory, and a reply uses
 * it for nothing but a debug line. Both classes hold a reference to the platform, which must
 * outlive them.
 */
#include "app/features/notifications/notification_store.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcNotificationStore, "zorva.notification_store")

namespace zorva {

NotificationStore::NotificationStore(NotificationPlatform& platform) : platform_(platform)
{
    // The first request for the stream also starts the native listening, so building the store is
    // enough to begin collecting.
    CapturedNotificationStream& stream = platform_.notificationStream();
    connect(&stream, &CapturedNotificationStream::notification, this, &NotificationStore::add);
    connect(&stream, &CapturedNotificationStream::error, this, [](const QString& error) {
        qCDebug(lcNotificationStore).noquote() << "NotificationStore: stream error: " + error;
    });
}

void NotificationStore::add(const CapturedNotification& notification)
{
    // Trimmed before the signal, so a slot that reads ring() finds at most 50 records with the new
    // one last; the 51st arrival drops the oldest.
    ring_.push_back(notification);
    while (ring_.size() > std::size_t(kCapacity))
        ring_.pop_front();
    emit captured(notification);
}

QCoro::Task<QList<CapturedNotification>> NotificationStore::recent(const NotificationFilter& filter)
{
    co_return co_await platform_.getRecent(filter);
}

QCoro::Task<> NotificationStore::replyOnKey(const QString& key, const QString& text)
{
    // A missing key proves little, since the notification may have been dropped from the ring or
    // posted before the store existed; the native side decides.
    const bool known = std::any_of(ring_.begin(), ring_.end(), [&](const auto& n) { return n.key == key; });
    if (!known) {
        qCDebug(lcNotificationStore).noquote()
            << QString::fromUtf8("NotificationStore.replyOnKey: key \"%1\" not in local cache (%2 entries) — "
                                 "forwarding to native anyway.")
                   .arg(key)
                   .arg(ring_.size());
    }
    const QVariantMap answer = co_await platform_.reply(key, text);
    const QVariant ok = answer.value(QString::fromUtf8("ok"));
    // Anything but a real true is a failure, including a missing "ok" or the text "true".
    if (ok.typeId() == QMetaType::Bool && ok.toBool())
        co_return;
    const QVariant error = answer.value(QString::fromUtf8("error"));
    const QVariant message = answer.value(QString::fromUtf8("message"));
    throw NotificationReplyException(
        error.isValid() && !error.isNull() ? error.toString() : QString::fromUtf8("unknown_error"),
        message.isValid() && !message.isNull() ? std::optional(message.toString()) : std::nullopt);
}

QCoro::Task<bool> NotificationPermissionService::isGranted()
{
    const bool granted = co_await platform_.isNotificationAccessGranted();
    // An empty last_ differs from both true and false, so the first answer is published even when
    // it is false. It is updated before the signal, so a slot that asks again does not publish the
    // same answer twice.
    if (last_ != granted) {
        last_ = granted;
        emit grantChanged(granted);
    }
    co_return granted;
}

QCoro::Task<> NotificationPermissionService::openSettings() { co_await platform_.openNotificationAccessSettings(); }

}  // namespace zorva
