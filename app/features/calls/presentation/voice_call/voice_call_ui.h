#pragma once

#include "app/features/calls/data/calls_remote_data_source.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zorva {

// What the call screen's controller asks of the screen around it: its dialogs and its way out.
// The widget screen implements it; tests script it.
class VoiceCallUi {
public:
    virtual ~VoiceCallUi() = default;

    // The public room's join dialog: the entered password (empty without one), none when cancelled.
    virtual QCoro::Task<std::optional<QString>> showJoinRoomDialog(std::optional<PublicRoomInfo> info) = 0;
    // The guest-name dialog: the trimmed name, none when cancelled.
    virtual QCoro::Task<std::optional<QString>> askGuestName(std::optional<QString> creatorName) = 0;

    // Navigation of the screen's own route.
    virtual bool canPop() const = 0;
    virtual void pop() = 0;
    virtual void go(const QString& location) = 0;
    // Leaves the call route and, after the next frame, opens `location` instead.
    virtual void replaceAfterFrame(const QString& location) = 0;

    // Transient messages: the camera permission was refused (with the way to the settings, kept
    // until dismissed), switching the camera on failed with `error` (3 s).
    virtual void showCameraPermissionMessage() {}
    virtual void showCameraError(const QString& error) { Q_UNUSED(error); }
};

}  // namespace zorva
