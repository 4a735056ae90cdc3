#pragma once

#include "app/features/messenger/domain/messenger_state.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace zorva {

class CallInviteBloc;
class ContactRequestsBloc;
class GroupsBloc;
class IncomingCallRing;
class IncomingCallSheet;
class MessengerBloc;
class MessengerRemoteDataSource;
class SecureStorageService;

// The messenger's half of the signed-in frame. It lives as long as the frame it is attached to:
// - once the frame has drawn its first frame it starts the messenger for the stored user (unless
//   it already runs for that user); the realtime session connects with the current token and
//   repairs its own connection from then on;
// - it shows the incoming-call sheet for the pending call invite (one per room), closes it
//   when the invite is cleared, opens the call screen on Accept and tells the caller on
//   Decline; either answer dismisses the invite, on the sheet and in the chats. The call rings
//   from the moment a sheet is up until the last one goes, whatever takes it away.
// - it shows the transient bar with the localized error when a user's action on a conversation,
//   a group or a contact request fails.
// UI thread only.
class ShellMessengerLink : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        MessengerBloc& bloc;
        // The pending call invitation the sheets follow.
        CallInviteBloc& invites;
        MessengerRemoteDataSource& source;
        SecureStorageService& secure;
        // Pushes a location onto the router.
        std::function<void(const QString& location)> push;
        // The holders whose failed actions the frame reports besides the messenger's; either may be absent.
        GroupsBloc* groups = nullptr;
        ContactRequestsBloc* requests = nullptr;
        // Rings while a sheet is up; none, silent.
        std::shared_ptr<IncomingCallRing> ring;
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
    QCoro::Task<> connectStep();
    void onState();
    void offer(const QJsonObject& invite);
    void closeTopSheet();
    QString fallbackName() const;
    // The caller as the user knows them: the name their direct chat shows (the user's alias when
    // one is set), else the name the invitation carries, else the general word for a user.
    QString callerName(const QJsonObject& invite) const;
    void showFailure(const QString& message);

    QPointer<QWidget> shell_;
    MessengerBloc& bloc_;
    CallInviteBloc& invites_;
    MessengerRemoteDataSource& source_;
    SecureStorageService& secure_;
    std::function<void(const QString&)> push_;
    bool firstFrameSeen_ = false;
    std::optional<QJsonObject> lastInvite_;
    std::optional<QString> openRoom_;
    std::vector<QPointer<IncomingCallSheet>> sheets_;
    std::shared_ptr<IncomingCallRing> ring_;
};

}  // namespace zorva
