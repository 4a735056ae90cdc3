#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

namespace zorva {

class LocalNotificationFacility;
enum class NotificationAlert;

// Shows a desktop notification for a new message or an incoming call. It is initialised once with
// the handler of clicks; a second `initialize` keeps the first handler and starts nothing again.
// Before initialisation `showMessage` does nothing. A click hands the notification's payload to the
// handler and nowhere else. UI thread only.
class DesktopNotificationsService : public QObject {
    Q_OBJECT
public:
    using TapHandler = std::function<void(const QString& payload)>;
    static constexpr const char* kDefaultActionName = "Open Zorva ID";

    explicit DesktopNotificationsService(LocalNotificationFacility& facility);

    // A failure of the facility propagates and leaves the service not initialised.
    QCoro::Task<> initialize(TapHandler onTap);
    bool isInitialized() const { return initialized_; }
    // The facility it shows through; the notification reconcile withdraws through it too.
    LocalNotificationFacility& facility() const { return facility_; }

    // Title and body are shown as plain text, with any token-shaped text cut out. The id comes
    // from the payload alone. A failure of the facility propagates.
    QCoro::Task<> showMessage(const QString& title, const QString& body, const QString& payload);
    // As showMessage, for an incoming call: the notification asks for the desktop's incoming-call
    // sound and comes as critical.
    QCoro::Task<> showCallInvite(const QString& title, const QString& body, const QString& payload);
    // Whether the call's notification plays its sound: false before initialisation, without a
    // notification service, or with one that plays no sounds. Never fails.
    QCoro::Task<bool> callNotificationRings();

private:
    QCoro::Task<> show(const QString& title, const QString& body, const QString& payload, NotificationAlert alert);

    LocalNotificationFacility& facility_;
    TapHandler onTap_;
    bool initialized_ = false;
    bool initializing_ = false;
};

}  // namespace zorva
