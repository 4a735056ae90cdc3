#pragma once

#include "app/core/platform/call_kit.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace zorva {

class LocalNotificationFacility;

// How many unread messages one conversation has, as the server reports it.
struct ConversationUnread {
    QString conversationId;
    int unread = 0;
    bool operator==(const ConversationUnread&) const = default;
};

// The read state of every conversation; fails when the server cannot be asked.
using ReadStateSource = std::function<QCoro::Task<QList<ConversationUnread>>()>;

// Keeps conversation notifications in step with what the user has read, and carries the stream of
// incoming-call integration events.
//   - `reconcile` asks for the read state, removes the notification of every conversation without
//     unread messages and sets the badge from the sum; it never fails (a failure is logged).
//   - `callEvent` reaches every listener connected when the event is added; an event added while
//     nobody listens is lost. An absent event (none) is passed on as such.
// UI thread only.
class NotificationService : public QObject {
    Q_OBJECT
public:
    NotificationService(LocalNotificationFacility& facility, ReadStateSource readState);

    QCoro::Task<> reconcile();
    // Never fails: a refused cancel is logged.
    QCoro::Task<> cancelForConversation(const QString& conversationId);
    // The application badge; the desktop has none.
    QCoro::Task<> setBadgeFromUnread(int total);

    void addCallEvent(const std::optional<CallKitEvent>& event);

    // The handler of push messages that arrive while the app is in the background. It needs the
    // push service's options for this platform first; the desktop has none, so it fails at once
    // with that error. Nothing registers it on the desktop.
    static QCoro::Task<> firebaseMessagingBackgroundHandler(QJsonObject message);

signals:
    void callEvent(const std::optional<zorva::CallKitEvent>& event);
    // The total a reconcile pass set the badge to (the desktop shows none; tests and the tray read it).
    void badgeChanged(int total);

private:
    LocalNotificationFacility& facility_;
    ReadStateSource readState_;
};

}  // namespace zorva
