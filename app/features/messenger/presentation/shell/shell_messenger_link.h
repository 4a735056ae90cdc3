#pragma once

#include "app/features/messenger/presentation/messenger_state.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace zorva {

class Clock;
class CallInviteBloc;
class ClockTimer;
class IncomingCallSheet;
class MessengerBloc;
class MessengerRemoteDataSource;
class SecureStorageService;
class TokenProvider;

// The messenger's half of the signed-in frame. It lives as long as the frame it is attached to:
// - once the frame has drawn its first frame it connects the messenger for the stored user (unless
//   it already is), and 5 s after every disconnect of the socket it tries again when the socket is
//   still down, reading the stored token afresh each time;
// - it shows the incoming-call sheet for the pending call invite (one per room), closes it
//   when the invite is cleared, opens the call screen on Accept and tells the caller on
//   Decline.
// UI thread only.
class ShellMessengerLink : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kReconnectDelay{5000};

    struct Dependencies {
        MessengerBloc& bloc;
        // The pending call invitation the sheets follow.
        CallInviteBloc& invites;
        MessengerRemoteDataSource& source;
        SecureStorageService& secure;
        // The access token, read afresh at each attempt.
        TokenProvider& tokens;
        // Pushes a location onto the router.
        std::function<void(const QString& location)> push;
        Clock& clock;
    };

    // Attaches to `shell` and is destroyed with it.
    ShellMessengerLink(QWidget* shell, Dependencies deps);
    ~ShellMessengerLink() override;

    // The sheets open now, oldest first.
    std::vector<IncomingCallSheet*> openSheets() const;
    const std::optional<QString>& openCallRoom() const { return openRoom_; }

    // The call screen's location for an invite, every value percent-encoded.
    static QString callLocation(const QJsonObject& invite, const QString& fallbackName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onFirstFrame();
    QCoro::Task<> connectStep(bool socketDown = false);
    void scheduleReconnect();
    void onState();
    void offer(const QJsonObject& invite);
    void closeTopSheet();
    QString fallbackName() const;

    QPointer<QWidget> shell_;
    MessengerBloc& bloc_;
    CallInviteBloc& invites_;
    MessengerRemoteDataSource& source_;
    SecureStorageService& secure_;
    TokenProvider& tokens_;
    std::function<void(const QString&)> push_;
    Clock& clock_;
    bool firstFrameSeen_ = false;
    QMetaObject::Connection disconnects_;
    std::vector<std::unique_ptr<ClockTimer>> reconnects_;
    std::optional<QJsonObject> lastInvite_;
    std::optional<QString> openRoom_;
    std::vector<QPointer<IncomingCallSheet>> sheets_;
};

}  // namespace zorva
