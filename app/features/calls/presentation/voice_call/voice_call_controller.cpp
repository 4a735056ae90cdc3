#include "app/features/calls/presentation/voice_call/voice_call_controller.h"

#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/features/calls/data/call_state_service.h"

#include <QPointer>

namespace zorva {

VoiceCallController::VoiceCallController(CallRouteParams params, Services services, VoiceCallUi& ui, QObject* parent)
    : QObject(parent), params_(std::move(params)), services_(std::move(services)), ui_(ui)
{
    state_.calleeName = params_.callee;
}

VoiceCallController::~VoiceCallController() { close(); }

void VoiceCallController::open()
{
    if (opened_)
        return;
    opened_ = true;
    state_.openedAt = services_.clock.now();
    activeRoom_ = QObject::connect(&services_.calls, &CallStateService::activeRoomChanged, this,
                                   [this](const std::optional<QString>& roomName) {
                                       if (!alive() || !roomName || roomName == state_.roomName)
                                           return;
                                       if (const auto line = services_.calls.activeLine())
                                           switchToLine(*line);
                                   });
    if (params_.outgoing && !params_.incoming && params_.calleeId)
        services_.calls.markOutgoing(*params_.calleeId, params_.room);
    startDetached(initCall(), QStringLiteral("[VoiceCall]"));
}

void VoiceCallController::close()
{
    if (closed_)
        return;
    closed_ = true;
    QObject::disconnect(activeRoom_);
    autoHangUpTimer_.reset();
    stopRingback();
    if (params_.outgoing && !params_.incoming && params_.calleeId)
        services_.calls.clearOutgoing(params_.calleeId);
    // The room stays connected in its line; only this screen stops following it.
    detachRoom();
}

void VoiceCallController::onServerCallEnded(const QString& roomName)
{
    if (!alive())
        return;
    const std::int64_t seconds = state_.openedAt.microsecondsTo(services_.clock.now()) / 1'000'000;
    if (seconds < kEarlyCallEnded.count()) {
        qCInfo(lcVoiceCall).noquote()
            << QStringLiteral("[VoiceCall] Ignoring early call_ended (%1s after init)").arg(seconds);
        return;
    }
    const std::optional<QString> shown = state_.roomName ? state_.roomName : services_.calls.roomName();
    if (shown && *shown == roomName)
        startDetached(hangUp(false), QStringLiteral("[VoiceCall]"));
}

QCoro::Task<> VoiceCallController::setMuted(bool muted)
{
    QPointer<VoiceCallController> self(this);
    state_.isMuted = muted;
    redraw();
    std::shared_ptr<Room> room = state_.room;
    if (!room)
        co_return;
    try {
        co_await room->setMicrophoneEnabled(!muted);
    } catch (const std::exception& e) {
        logHandled(lcVoiceCall, QStringLiteral("[VoiceCall] microphone switch failed"), e);
    }
    if (self)
        redraw();
}

void VoiceCallController::stopRingback()
{
    if (!state_.ringbackActive && !state_.ringing)
        return;
    state_.ringbackActive = false;
    state_.ringing = false;
    if (!closed_)
        redraw();
}

}  // namespace zorva
