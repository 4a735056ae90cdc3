// The call screen's own camera: switching it on (permission, publication, the move from the
// earpiece to the loudspeaker, one retry when no track came) and off, and flipping it.

#include "app/core/media_room/room_client.h"
#include "app/core/platform/call_audio_channel.h"
#include "app/core/services/video_effects_service.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"
#include "app/l10n/app_localizations.h"

#include <QPointer>

namespace zorva {

// Any video publication with a non-empty sid passes, whatever its source and even when muted;
// without a room the answer is false. toggleCamera uses this to decide on its retry, flipCamera to
// decide whether there is a capture to restart.
bool VoiceCallController::hasLocalVideoTrack() const
{
    if (!state_.room)
        return false;
    const auto& own = state_.room->localParticipant().publications;
    // A published camera is its track on this device.
    return std::any_of(own.begin(), own.end(),
                       [](const TrackPublication& p) { return p.kind == TrackKind::Video && !p.sid.isEmpty(); });
}

// Stricter than hasLocalVideoTrack: the source must be the camera and it must not be muted, so a
// camera that is still published but muted reads as off.
bool VoiceCallController::roomSendsCamera(const Room& room)
{
    const auto& own = room.localParticipant().publications;
    return std::any_of(own.begin(), own.end(), [](const TrackPublication& p) {
        return p.kind == TrackKind::Video && p.source == TrackSource::Camera && !p.muted;
    });
}

void VoiceCallController::showCameraOfRoom()
{
    // Only a connected room tells: while it reconnects it drops and brings back the camera by
    // itself, and a screen that has to join again keeps what the user last had.
    if (!state_.room || state_.room->connectionState() != RoomConnectionState::Connected)
        return;
    state_.cameraEnabled = roomSendsCamera(*state_.room);
}

// Works in a fixed order: camera present, permission granted, room switched, then the audio route
// and the check for a track. cameraEnabled changes only after the room's call has returned, so a
// missing camera or a denied permission leaves it as it was.
QCoro::Task<> VoiceCallController::toggleCamera()
{
    QPointer<VoiceCallController> self(this);
    // The direction is settled once, before the first wait; a change of cameraEnabled during the
    // permission request does not turn this run round.
    const bool enable = !state_.cameraEnabled;
    if (enable && services_.cameraAccess) {
        const bool missing = services_.cameraAccess() == CameraAccess::Missing;
        // Redraws only on a change, in both directions: a camera plugged in since the last try
        // clears the flag here.
        if (missing != state_.cameraMissing) {
            state_.cameraMissing = missing;
            redraw();
        }
        if (missing) {
            qCInfo(lcVoiceCall).noquote() << "[VoiceCall] No camera found";
            if (!closed_)
                ui_.showSnack(ui_.texts().cameraNotFound(), CallSnackKind::Error, int(kCameraMissingNotice.count()));
            co_return;
        }
    }
    if (enable) {
        bool granted = true;
        // Without a permission hook the camera counts as allowed; a request that throws counts as
        // denied.
        if (services_.requestCameraPermission) {
            try {
                granted = co_await services_.requestCameraPermission();
            } catch (const std::exception&) {
                granted = false;
            }
            if (!self)
                co_return;
        }
        qCInfo(lcVoiceCall).noquote() << "[VoiceCall] Camera permission: "
                + (granted ? QStringLiteral("granted") : QStringLiteral("denied"));
        if (!granted) {
            if (!closed_)
                ui_.showCameraPermissionMessage();
            co_return;
        }
    }
    try {
        if (!enable && services_.videoEffects && services_.videoEffects->currentEffect() != VideoEffect::None)
            co_await services_.videoEffects->stopEffect();
        if (!self)
            co_return;
        // The local copy keeps the room alive over the wait below. A missing room is thrown so
        // that it ends in the same catch as a failing camera.
        std::shared_ptr<Room> room = state_.room;
        if (!room)
            throw RoomException(QStringLiteral("room not connected"));
        co_await room->setCameraEnabled(enable);
        if (!self || closed_)
            co_return;
        state_.cameraEnabled = enable;
        redraw();

        // Only the earpiece is given up for video. An unknown route (no audio service, or a failed
        // query) is treated like the earpiece and moves to the speaker; with "bluetooth" or
        // "headphones" the sound already goes elsewhere and just the stored output is corrected.
        if (enable && state_.audioOutput == QLatin1String("earpiece")) {
            std::optional<QString> route;
            if (services_.audio) {
                try {
                    route = co_await services_.audio->getCurrentAudioRoute();
                } catch (const std::exception&) {
                }
                if (!self || closed_)
                    co_return;
            }
            if (!route || *route == QLatin1String("earpiece")) {
                startDetached(setAudioOutput(QStringLiteral("speaker")), QStringLiteral("[VoiceCall]"));
            } else if (*route == QLatin1String("headphones") || *route == QLatin1String("bluetooth")) {
                state_.audioOutput = *route;
                redraw();
            }
        }

        if (enable) {
            // The publication may lag behind the room's answer, so it gets kCameraTrackWait before
            // its absence counts.
            co_await services_.clock.sleep(kCameraTrackWait);
            if (!self || closed_)
                co_return;
            if (!hasLocalVideoTrack()) {
                qCInfo(lcVoiceCall).noquote() << "[VoiceCall] No video track found, retrying setCameraEnabled";
                // Off and on again, once. An error is held here, because the outer catch would set
                // the camera to off and show an error message.
                try {
                    std::shared_ptr<Room> again = state_.room;
                    if (again) {
                        co_await again->setCameraEnabled(false);
                        co_await services_.clock.sleep(kCameraRetryGap);
                        co_await again->setCameraEnabled(true);
                    }
                } catch (const std::exception& e) {
                    if (self)
                        qCInfo(lcVoiceCall).noquote()
                            << "[VoiceCall] Camera retry error: " + QString::fromUtf8(e.what());
                }
                if (self && !closed_)
                    redraw();
            }
        }
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        const QString error = QString::fromUtf8(e.what());
        qCWarning(lcVoiceCall).noquote() << "[VoiceCall] Camera toggle error: " + error;
        // A failed switch-on resets the screen to camera off; a failed switch-off is only logged.
        if (enable && !closed_) {
            state_.cameraEnabled = false;
            const auto* room = dynamic_cast<const RoomException*>(&e);
            // True only for a RoomException of kind CameraMissing; any other error clears the
            // flag.
            state_.cameraMissing = room && room->kind() == RoomError::CameraMissing;
            redraw();
            ui_.showCameraError(error);
        }
    }
}

// Restarts the capture with the other camera, then puts a running effect back on it; isFrontCamera
// changes last, so an exception on the way leaves the old side in place.
QCoro::Task<> VoiceCallController::flipCamera()
{
    if (!state_.cameraEnabled)
        co_return;
    QPointer<VoiceCallController> self(this);
    const bool front = !state_.isFrontCamera;
    try {
        std::shared_ptr<Room> room = state_.room;
        if (room && hasLocalVideoTrack()) {
            CameraCaptureSettings settings;
            settings.frontCamera = front;
            settings.autoFocusAndExposure = true;
            settings.width = 1280;
            settings.height = 720;
            settings.maxFramerate = 30;
            settings.maxBitrate = 1'700'000;
            co_await room->restartCamera(settings);
            if (!self)
                co_return;
        }
        if (services_.videoEffects && services_.videoEffects->currentEffect() != VideoEffect::None) {
            // The effect is reattached only after the restart, with this pause between the two.
            co_await services_.clock.sleep(kEffectReattachWait);
            if (!self)
                co_return;
            co_await services_.videoEffects->reattach();
            if (!self)
                co_return;
        }
        if (!closed_) {
            state_.isFrontCamera = front;
            redraw();
        }
    } catch (const std::exception& e) {
        if (self)
            qCWarning(lcVoiceCall).noquote() << "[VoiceCall] flipCamera error: " + QString::fromUtf8(e.what());
    }
}

}  // namespace zorva
