#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <stdexcept>

namespace zorva {

// A request the operating system's notification facility turned down (no notification service, a
// refused call). The text says why.
class NotificationFacilityError : public std::runtime_error {
public:
    explicit NotificationFacilityError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message)
    {
    }
    const QString& message() const { return message_; }

private:
    QString message_;
};

// What the facility is given when it starts: the macOS defaults (ask for alert, sound and badge;
// present alert, sound, badge, banner and list) and, for Linux, the label of the default action.
struct NotificationFacilitySettings {
    bool requestAlertSoundBadge = true;
    bool presentAlertSoundBadgeBannerList = true;
    QString linuxDefaultActionName;
};

// How a notification asks for attention: as an ordinary one, or as a call that rings (the desktop's
// incoming-call sound, the call category, critical urgency, so it is neither hidden nor left silent).
enum class NotificationAlert { Ordinary, IncomingCall };

// The operating system's local notifications: show one under an id (a second show under the same
// id replaces it), cancel one by id, and tell when the user clicked one. Title and body are plain
// text. Failures throw NotificationFacilityError. UI thread only.
class LocalNotificationFacility : public QObject {
    Q_OBJECT
public:
    virtual QCoro::Task<> initialize(const NotificationFacilitySettings& settings) = 0;
    virtual QCoro::Task<> show(int id, const QString& title, const QString& body, const QString& payload,
                               NotificationAlert alert) = 0;
    virtual QCoro::Task<> cancel(int id) = 0;
    // Whether a notification shown now would play the sound it asks for; false, never a failure,
    // where no notification service runs or the one that runs plays none.
    virtual QCoro::Task<bool> playsSounds() = 0;

signals:
    // The user clicked a notification (its default action); carries the payload it was shown with.
    void tapped(const QString& payload);
};

}  // namespace zorva
