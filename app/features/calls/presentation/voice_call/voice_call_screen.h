#pragma once

#include "app/features/calls/presentation/voice_call/voice_call_controller.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace zorva {

class ActionButton;
class LineSwitcher;

// The call screen of the route "/dashboard/voice": one call line, run by its VoiceCallController.
// Until the full layout exists it shows the phase (calling, connecting, reconnecting, the error),
// the participants' names and "End call"; the line switcher strip sits on top while more than one
// line is held. Escape leaves the screen and keeps the call in its line. It shows no ids and never
// the end-to-end key; outside text is plain text.
class VoiceCallScreen : public QWidget, public VoiceCallUi {
    Q_OBJECT
public:
    VoiceCallScreen(CallRouteParams params, VoiceCallController::Services services, QWidget* parent = nullptr);
    ~VoiceCallScreen() override;

    VoiceCallController& controller() const { return *controller_; }

    QCoro::Task<std::optional<QString>> showJoinRoomDialog(std::optional<PublicRoomInfo> info) override;
    QCoro::Task<std::optional<QString>> askGuestName(std::optional<QString> creatorName) override;
    bool canPop() const override;
    void pop() override;
    void go(const QString& location) override;
    void replaceAfterFrame(const QString& location) override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void render();
    void leaveKeepingCall();

    CallStateService& calls_;
    std::unique_ptr<VoiceCallController> controller_;
    LineSwitcher* switcher_;
    QLabel* title_;
    QLabel* status_;
    QLabel* people_;
    ActionButton* hangUp_;
};

}  // namespace zorva
