#pragma once

#include "app/core/utils/clock.h"
#include "app/features/mesh/domain/mesh_call_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;

namespace zorva {

class AppLocalizations;
class CallAvatarCircle;
class ImageCache;
class PulsingAvatar;

// The full-screen view of a mesh call that rings out, runs or has just ended. Passive: it shows the
// states its opener streams and hands taps back. An ended state stops the clock and closes the
// screen once, `endedCloseDelay` later; an idle state right after an end keeps the end on screen.
class MeshVoiceCallScreen : public QWidget {
    Q_OBJECT
public:
    struct Params {
        MeshCallStates* states = nullptr;
        CallState initialState;
        PeerId peer;
        QString peerName;
        QString peerAvatarUrl;
        std::function<QCoro::Task<>()> onToggleMute;
        std::function<void()> onHangUp;
        std::chrono::milliseconds endedCloseDelay{1500};
    };

    MeshVoiceCallScreen(Params params, Clock& clock, ImageCache* images = nullptr, QWidget* parent = nullptr);
    ~MeshVoiceCallScreen() override;

    const CallState& current() const { return current_; }
    QString statusText() const;
    QString displayName() const;
    bool isMuted() const { return muted_; }
    bool isClosed() const { return closed_; }
    std::optional<Instant> activeSince() const { return activeSince_; }
    bool clockRunning() const { return tick_ != nullptr; }

signals:
    // The screen asks to be removed (its close delay ran out after an end).
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void onState(const CallState& state);
    void onTick();
    void retranslate();
    const AppLocalizations& texts() const;

    Params params_;
    Clock& clock_;
    CallState current_ = IdleState{};
    std::unique_ptr<ClockTimer> tick_;
    std::unique_ptr<ClockTimer> closeTimer_;
    std::optional<Instant> activeSince_;
    std::chrono::seconds elapsed_{0};
    bool muted_ = false;
    bool closed_ = false;

    PulsingAvatar* avatar_;
    CallAvatarCircle* circle_;
    QLabel* name_;
    QLabel* status_;
    QLabel* badge_;
    QToolButton* mute_;
    QToolButton* hangUp_;
};

// The dialog that offers an incoming mesh call: accept or decline, at most once; left alone it
// declines by itself after `timeout`.
class MeshIncomingCallSheet : public QWidget {
    Q_OBJECT
public:
    struct Params {
        PeerId peer;
        QString peerName;
        QString peerAvatarUrl;
        std::function<void()> onAccept;
        std::function<void()> onDecline;
        std::chrono::milliseconds timeout{30000};
    };

    MeshIncomingCallSheet(Params params, Clock& clock, ImageCache* images = nullptr, QWidget* parent = nullptr);
    ~MeshIncomingCallSheet() override;

    bool isHandled() const { return handled_; }
    QString displayName() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void handleAccept();
    void handleDecline();
    void retranslate();
    const AppLocalizations& texts() const;

    Params params_;
    std::unique_ptr<ClockTimer> timer_;
    bool handled_ = false;
    CallAvatarCircle* circle_;
    QLabel* name_;
    QLabel* label_;
    QToolButton* decline_;
    QToolButton* accept_;
};

}  // namespace zorva
