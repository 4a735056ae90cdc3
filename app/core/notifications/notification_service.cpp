#include "app/core/notifications/notification_service.h"

#include "app/core/notifications/local_notification_facility.h"
#include "app/core/notifications/notification_keys.h"
#include "app/core/platform/firebase_options.h"

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcNotifications, "zorva.notifications")

namespace zorva {

NotificationService::NotificationService(LocalNotificationFacility& facility, ReadStateSource readState)
    : facility_(facility), readState_(std::move(readState))
{
}

QCoro::Task<> NotificationService::reconcile()
{
    QString failure;
    try {
        if (!readState_)
            throw std::runtime_error("no read state source");
        const QList<ConversationUnread> states = co_await readState_();
        int total = 0;
        for (const ConversationUnread& state : states) {
            if (state.unread == 0)
                co_await cancelForConversation(state.conversationId);
            total += state.unread;
        }
        co_await setBadgeFromUnread(total);
        co_return;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    qCDebug(lcNotifications).noquote() << "NotificationService.reconcile failed: " + failure;
}

QCoro::Task<> NotificationService::cancelForConversation(const QString& conversationId)
{
    QString failure;
    try {
        co_await facility_.cancel(conversationNotificationId(conversationId));
        co_return;
    } catch (const NotificationFacilityError& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    qCDebug(lcNotifications).noquote() << "cancelForConversation: cancel failed for " + conversationId + ": " + failure;
}

QCoro::Task<> NotificationService::setBadgeFromUnread(int total)
{
    emit badgeChanged(total);
    co_return;
}

void NotificationService::addCallEvent(const std::optional<CallKitEvent>& event) { emit callEvent(event); }

QCoro::Task<> NotificationService::firebaseMessagingBackgroundHandler(QJsonObject)
{
    DefaultFirebaseOptions::currentPlatform();
    co_return;
}

}  // namespace zorva
