/*
 * Follows the call states and turns them into a sheet, a call screen and a history entry. Once
 * start() has connected it, onState() launches one detached coroutine for each state other than
 * idle. They share pending_, the record of the current call: onInviting() and onIncoming() fill it
 * after fetching the peer's details, onActive() adds the time of the answer, and onEnded() takes
 * it out and writes it to the history. The coroutines can interleave wherever they wait, so
 * onActive() and onEnded() compare call ids before they use the record.
 */
#include "app/features/mesh/data/voice/mesh_voice_ui_coordinator.h"

#include "app/core/notifications/notification_service.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/features/mesh/domain/mesh_call_history_repository.h"

#include <QGuiApplication>
#include <QLoggingCategory>

namespace zorva {

Q_LOGGING_CATEGORY(lcMeshVoiceUi, "zorva.mesh.voice.ui")

namespace {
const QString kCoordinatorTag = QStringLiteral("[mesh-voice-ui]");
}

bool isApplicationInForeground()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // The cast also gives null for an application without a GUI, which counts as foreground too.
    if (!app)
        return true;
    return app->applicationState() == Qt::ApplicationActive;
}

MeshVoiceUiCoordinator::MeshVoiceUiCoordinator(Dependencies deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps))
{
}

MeshVoiceUiCoordinator::~MeshVoiceUiCoordinator() = default;

void MeshVoiceUiCoordinator::start()
{
    // The stored connection makes a second start() do nothing; otherwise each state would be
    // handled twice.
    if (!statesConnection_)
        statesConnection_ = connect(&deps_.states, &MeshCallStates::changed, this, &MeshVoiceUiCoordinator::onState);
    if (!callEventsConnection_ && deps_.notifications) {
        // The desktop produces no call-integration events; one that arrives is only noted.
        callEventsConnection_ = connect(
            deps_.notifications, &NotificationService::callEvent, this, [](const std::optional<CallKitEvent>& event) {
                if (event)
                    qCInfo(lcMeshVoiceUi).noquote() << kCoordinatorTag + " call event ignored";
            });
    }
}

// The handlers take their state by value, because they may resume after the caller's reference is
// gone. IdleState matches no branch: the work of closing a call is done on EndedState.
void MeshVoiceUiCoordinator::onState(const CallState& state)
{
    if (const auto* s = std::get_if<InvitingState>(&state))
        startDetached(onInviting(*s), kCoordinatorTag);
    else if (const auto* s = std::get_if<IncomingState>(&state))
        startDetached(onIncoming(*s), kCoordinatorTag);
    else if (const auto* s = std::get_if<ActiveState>(&state))
        startDetached(onActive(*s), kCoordinatorTag);
    else if (const auto* s = std::get_if<EndedState>(&state))
        startDetached(onEnded(*s), kCoordinatorTag);
}

QWidget* MeshVoiceUiCoordinator::makeScreen(const CallState& initial, const PeerId& peer)
{
    if (!deps_.views.makeScreen)
        return nullptr;
    MeshCallViews::Screen spec;
    spec.states = &deps_.states;
    spec.initial = initial;
    spec.peer = peer;
    // The name and picture come from the record, so it has to be set before this runs; without one
    // both stay empty.
    if (pending_) {
        spec.name = pending_->peerName.value_or(QString());
        spec.avatarUrl = pending_->peerAvatarUrl.value_or(QString());
    }
    spec.onToggleMute = []() -> QCoro::Task<> { co_return; };
    spec.onHangUp = deps_.hangUp;
    spec.closeDelay = kScreenCloseDelay;
    return deps_.views.makeScreen(spec);
}

QCoro::Task<> MeshVoiceUiCoordinator::onInviting(InvitingState state)
{
    // The coordinator may be destroyed during the wait, so no member is touched afterwards until
    // this pointer has been checked.
    QPointer<MeshVoiceUiCoordinator> self(this);
    const MeshPeerDetails details = co_await deps_.peerDetails(state.peer);
    if (!self)
        co_return;
    deps_.onPeer(state.peer);
    // The final `true` marks the screen as shown before it opens, so that onActive() does not push
    // a second one when the peer answers.
    pending_ = PendingCall{state.callId, state.peer,      details.userId, details.name, details.avatarUrl,
                           true,         state.startedAt, std::nullopt,   true};
    deps_.onPeer(state.peer);
    QWidget* screen = makeScreen(state, state.peer);
    // Completes only when the screen closes, so this coroutine can stay suspended for the whole
    // call. Nothing after it uses the coordinator.
    if (screen)
        co_await deps_.navigator.pushScreen(screen);
}

QCoro::Task<> MeshVoiceUiCoordinator::onIncoming(IncomingState state)
{
    QPointer<MeshVoiceUiCoordinator> self(this);
    const MeshPeerDetails details = co_await deps_.peerDetails(state.peer);
    if (!self)
        co_return;
    deps_.onPeer(state.peer);
    // Recorded before the foreground check, so a call that shows no sheet still gets its history
    // entry. The screen is not marked as shown, which leaves it to onActive() to open it.
    pending_ = PendingCall{state.callId, state.peer, details.userId, details.name, details.avatarUrl,
                           false,        state.at,   std::nullopt,   false};
    const bool foreground = deps_.isForeground ? deps_.isForeground() : isApplicationInForeground();
    if (!foreground || !deps_.views.makeSheet)
        co_return;
    MeshCallViews::Sheet spec;
    spec.peer = state.peer;
    spec.name = details.name.value_or(QString());
    spec.avatarUrl = details.avatarUrl.value_or(QString());
    // The sheet's callbacks hold copies of these functions and not the coordinator itself.
    auto accept = deps_.accept;
    auto reject = deps_.reject;
    spec.onAccept = [accept] { startDetached(accept(), kCoordinatorTag); };
    spec.onDecline = [reject] { startDetached(reject(QStringLiteral("declined")), kCoordinatorTag); };
    spec.autoDecline = kAutoDecline;
    QWidget* sheet = deps_.views.makeSheet(spec);
    if (sheet)
        co_await deps_.navigator.showSheet(sheet);
}

QCoro::Task<> MeshVoiceUiCoordinator::onActive(ActiveState state)
{
    if (pending_ && pending_->callId == state.callId)
        pending_->activatedAt = state.startedAt;
    // A call placed from here already has its screen, so only the time of the answer was needed.
    if (pending_ && pending_->screenShown)
        co_return;
    deps_.navigator.popSheet();
    // Set before the wait below, so a further active state for this call opens no second screen.
    if (pending_)
        pending_->screenShown = true;
    deps_.onPeer(state.peer);
    QWidget* screen = makeScreen(state, state.peer);
    if (screen)
        co_await deps_.navigator.pushScreen(screen);
}

QCoro::Task<> MeshVoiceUiCoordinator::onEnded(EndedState state)
{
    // Comes before the id check, so the sheet closes even when no record matches.
    deps_.navigator.popSheet();
    if (!pending_ || pending_->callId != state.callId)
        co_return;
    // Empties the record as it is read, so a repeated end of the same call adds no second entry.
    const PendingCall call = *std::exchange(pending_, std::nullopt);
    MeshCallHistoryEntry entry;
    entry.callId = call.callId;
    entry.peerDevicePkBase64 = QString::fromLatin1(call.peer.bytes().toBase64());
    entry.peerUserId = call.peerUserId;
    entry.peerName = call.peerName;
    entry.isOutgoing = call.isOutgoing;
    entry.startedAt = call.startedAt;
    entry.activatedAt = call.activatedAt;
    entry.endedAt = deps_.clock.now();
    // Whole seconds, rounded down: 61.9 s is 61,900,000 microseconds and gives 61. A call that was
    // never answered gets no duration here.
    if (call.activatedAt)
        entry.durationSec = call.activatedAt->microsecondsTo(entry.endedAt) / 1000000;
    entry.endReason = endReasonName(state.reason);
    entry.transport = std::nullopt;
    deps_.history.add(entry);
    co_return;
}

}  // namespace zorva
