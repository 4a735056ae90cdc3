/*
 * Ties one call screen to the services it listens to: opening hooks it to the line registry and
 * the native audio channel and starts the connection, closing unhooks it again. Both run once,
 * guarded by their own flags, and the destructor closes as well. Connecting and hanging up are
 * started detached, so their results reach the view through the shared state and its redraw
 * signal, not through a return value. Callbacks check that the screen is neither closed nor
 * leaving before they act on that state.
 */
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"

#include "app/core/platform/call_audio_channel.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/presentation/voice_call/call_tone_player.h"
#include "app/features/calls/presentation/voice_call/in_call_assistant.h"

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
    if (services_.createTonePlayer)
        ringPlayer_ = services_.createTonePlayer();
    if (services_.audio) {
        services_.audio->listenToRoutes();
        // The handler is stored in the channel and can be called after this object is gone, so it
        // holds a guarded pointer. The two signal connections need none, as Qt drops them with
        // their context object.
        QPointer<VoiceCallController> self(this);
        services_.audio->setNativeHandler([self](const QString& method, const QVariant& arguments) -> QCoro::Task<> {
            if (self)
                return self->onNativeAudioEvent(method, arguments);
            return []() -> QCoro::Task<> { co_return; }();
        });
        audioRoute_ =
            QObject::connect(services_.audio, &CallAudioChannel::routeChanged, this, [this](const QString& output) {
                if (alive() && output != state_.audioOutput) {
                    state_.audioOutput = output;
                    redraw();
                }
            });
    }
    activeRoom_ = QObject::connect(&services_.calls, &CallStateService::activeRoomChanged, this,
                                   [this](const std::optional<QString>& roomName) {
                                       // The line already on screen is skipped, so a signal for it
                                       // does not switch to it again.
                                       if (!alive() || !roomName || roomName == state_.roomName)
                                           return;
                                       if (const auto line = services_.calls.activeLine())
                                           switchToLine(*line);
                                   });
    // A route with both flags counts as incoming. The same condition in close() clears the mark,
    // so the two must stay equal.
    if (params_.outgoing && !params_.incoming && params_.calleeId)
        services_.calls.markOutgoing(*params_.calleeId, params_.room);
    startDetached(initCall(), QStringLiteral("[VoiceCall]"));
}

void VoiceCallController::close()
{
    if (closed_)
        return;
    // Set before the teardown, so callbacks it triggers find alive() false.
    closed_ = true;
    QObject::disconnect(activeRoom_);
    QObject::disconnect(audioRoute_);
    autoHangUpTimer_.reset();
    audioFlowTimer_.reset();
    // The loop ends with the screen: flag cleared, timer cancelled, tone stopped.
    state_.ringbackActive = false;
    ringTimer_.reset();
    if (ringPlayer_) {
        // The destructor runs this too, and an exception leaving a destructor would end the
        // program.
        try {
            ringPlayer_->stop();
        } catch (const std::exception&) {
        }
    }
    if (services_.audio)
        services_.audio->setNativeHandler({});
    if (params_.outgoing && !params_.incoming && params_.calleeId)
        services_.calls.clearOutgoing(params_.calleeId);
    if (assistant_)
        assistant_->release(true);
    // The room stays connected in its line; only this screen stops following it.
    keepRecordingOnLine();
    detachRoom();
}

void VoiceCallController::onServerCallEnded(const QString& roomName)
{
    if (!alive())
        return;
    // The division drops the fraction: 4.9 s gives 4 and is early, 5.0 s gives 5 and counts.
    const std::int64_t seconds = state_.openedAt.microsecondsTo(services_.clock.now()) / 1'000'000;
    // The first seconds' ends are another device's or an earlier call's, except while this screen's
    // own call still rings: nobody has answered, so an end is the callee declining, however fast.
    if (seconds < kEarlyCallEnded.count() && !state_.ringing) {
        qCInfo(lcVoiceCall).noquote()
            << QStringLiteral("[VoiceCall] Ignoring early call_ended (%1s after init)").arg(seconds);
        return;
    }
    const std::optional<QString> shown = state_.roomName ? state_.roomName : services_.calls.roomName();
    if (shown && *shown == roomName)
        startDetached(hangUp(false), QStringLiteral("[VoiceCall]"));
}

void VoiceCallController::exitScreenShareFullscreen()
{
    if (closed_ || (!state_.screenShareFullscreen && state_.screenShareFullscreenDismissed))
        return;
    state_.screenShareFullscreen = false;
    state_.screenShareFullscreenDismissed = true;
    redraw();
}

void VoiceCallController::enterScreenShareFullscreen()
{
    if (closed_)
        return;
    state_.screenShareFullscreen = true;
    state_.screenShareFullscreenDismissed = false;
    redraw();
}

QCoro::Task<> VoiceCallController::setMuted(bool muted)
{
    QPointer<VoiceCallController> self(this);
    state_.isMuted = muted;
    redraw();
    // This copy keeps the room alive through the wait, even if the state changes rooms or the
    // controller is destroyed meanwhile.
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

}  // namespace zorva
