#pragma once

#include "app/features/mesh/domain/mesh_call_state.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

namespace zorva {

class Clock;
class MeshCallHistoryRepository;
class NotificationService;

// Where the coordinator puts its views: the root of the window, without a widget of its own.
// Every operation does nothing while no window is there to hold the view.
class MeshNavigator {
public:
    virtual ~MeshNavigator() = default;
    // Shows `screen` as a full page; completes when it is closed. Takes ownership.
    virtual QCoro::Task<> pushScreen(QWidget* screen) = 0;
    // Shows `sheet` as a modal sheet that a click outside does not close; completes when it closes.
    // Takes ownership.
    virtual QCoro::Task<> showSheet(QWidget* sheet) = 0;
    // Closes the sheet this navigator shows, if any.
    virtual void popSheet() = 0;
};

struct MeshPeerDetails {
    std::optional<QString> userId;
    std::optional<QString> name;
    std::optional<QString> avatarUrl;
};

// The two views of a mesh call, made by whoever owns the call screens.
struct MeshCallViews {
    struct Sheet {
        PeerId peer;
        QString name;
        QString avatarUrl;
        std::function<void()> onAccept;
        std::function<void()> onDecline;
        std::chrono::milliseconds autoDecline{30000};
    };
    struct Screen {
        MeshCallStates* states = nullptr;
        CallState initial;
        PeerId peer;
        QString name;
        QString avatarUrl;
        std::function<QCoro::Task<>()> onToggleMute;
        std::function<void()> onHangUp;
        std::chrono::milliseconds closeDelay{1500};
    };
    std::function<QWidget*(const Sheet&)> makeSheet;
    std::function<QWidget*(const Screen&)> makeScreen;
};

// Turns mesh call states into views and call records: the incoming sheet (only in the foreground,
// declining by itself after 30 s), the call screen for a call placed or answered, and one history
// entry per call that ends. Handlers run as the states arrive and may overlap while they wait.
class MeshVoiceUiCoordinator : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kAutoDecline{30000};
    static constexpr std::chrono::milliseconds kScreenCloseDelay{1500};

    struct Dependencies {
        MeshCallStates& states;
        std::function<QCoro::Task<>()> accept;
        std::function<QCoro::Task<>(QString reason)> reject;
        std::function<void()> hangUp;
        MeshCallHistoryRepository& history;
        MeshNavigator& navigator;
        std::function<QCoro::Task<MeshPeerDetails>(PeerId)> peerDetails;
        std::function<void(const PeerId&)> onPeer;
        MeshCallViews views;
        std::function<bool()> isForeground;
        Clock& clock;
        NotificationService* notifications = nullptr;
    };

    explicit MeshVoiceUiCoordinator(Dependencies deps, QObject* parent = nullptr);
    ~MeshVoiceUiCoordinator() override;

    // Follows the states and the call-integration events, once.
    void start();

    struct PendingCall {
        std::int64_t callId = 0;
        PeerId peer;
        std::optional<QString> peerUserId;
        std::optional<QString> peerName;
        std::optional<QString> peerAvatarUrl;
        bool isOutgoing = false;
        Instant startedAt;
        std::optional<Instant> activatedAt;
        bool screenShown = false;
    };
    const std::optional<PendingCall>& pending() const { return pending_; }

private:
    void onState(const CallState& state);
    QCoro::Task<> onInviting(InvitingState state);
    QCoro::Task<> onIncoming(IncomingState state);
    QCoro::Task<> onActive(ActiveState state);
    QCoro::Task<> onEnded(EndedState state);
    QWidget* makeScreen(const CallState& initial, const PeerId& peer);

    Dependencies deps_;
    QMetaObject::Connection statesConnection_;
    QMetaObject::Connection callEventsConnection_;
    std::optional<PendingCall> pending_;
};

// True when no application object exists yet or the application is active.
bool isApplicationInForeground();

}  // namespace zorva
