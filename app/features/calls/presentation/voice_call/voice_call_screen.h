#pragma once

#include "app/features/calls/presentation/voice_call/voice_call_controller.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace zorva {

class ActionButton;
class ConsentDialog;
class AppLocalizations;
class CallControlsAutoHide;
class CallControlsPanel;
class CallControlsRow;
class CallParticipantStrip;
class CallParticipantsView;
class CallScreenShareArea;
class CallVideoGrid;
class GlyphToolButton;
class ImageCache;
class LineSwitcher;

// The call screen of the route "/dashboard/voice": one call line, run by its VoiceCallController,
// laid out anew on every change. Landscape when the window is wider than tall, portrait otherwise.
// Its body follows the phase: the outgoing-call centre while connecting, the error view, or the
// active view (status strip, line switcher, main area, controls panel). The main area shows a
// shared screen (full-screen or beside a strip of tiles), the video grid, or the participants.
// While video or a shared screen is shown the controls hide 3.5 s after the last touch. Escape
// leaves the screen and keeps the call in its line. It shows no ids and never the end-to-end key;
// outside text is plain text.
class VoiceCallScreen : public QWidget, public VoiceCallUi {
    Q_OBJECT
public:
    enum class MainArea { Participants, Waiting, Ringing, VideoGrid, ScreenShare, ScreenShareFullscreen };

    VoiceCallScreen(CallRouteParams params, VoiceCallController::Services services, QWidget* parent = nullptr,
                    ImageCache* images = nullptr);
    ~VoiceCallScreen() override;

    VoiceCallController& controller() const { return *controller_; }
    CallControlsAutoHide& controlsAutoHide() const { return *autoHide_; }

    QCoro::Task<std::optional<QString>> showJoinRoomDialog(std::optional<PublicRoomInfo> info) override;
    QCoro::Task<std::optional<QString>> askGuestName(std::optional<QString> creatorName) override;
    bool canPop() const override;
    void pop() override;
    void go(const QString& location) override;
    void replaceAfterFrame(const QString& location) override;
    void showCameraPermissionMessage() override;
    void showCameraError(const QString& error) override;
    const AppLocalizations& texts() const override;
    void showSnack(const QString& text, CallSnackKind kind, int ms) override;
    QCoro::Task<std::optional<bool>> showConsentDialog(ConsentDialogRequest request) override;
    void closeConsentDialog() override;
    QCoro::Task<bool> showAiTwinOffer(QString name) override;
    QCoro::Task<std::optional<QString>> showLanguagePicker(QString preferredLang, bool translationOn) override;
    QCoro::Task<std::optional<UserSearchEntity>>
    showUserSearch(std::function<QCoro::Task<std::vector<UserSearchEntity>>(QString)> search) override;
    void copyText(const QString& text) override;

    // What the layout shows now.
    bool isLandscape() const;
    MainArea mainArea() const { return mainArea_; }
    bool controlsHidden() const;
    bool canAutoHideControls() const;
    // The system interface modes asked for, in order ("immersiveSticky", "manual"); the desktop
    // shows no difference.
    const QStringList& systemUiModeRequests() const { return systemUiRequests_; }
    CallScreenShareArea* fullscreenShare() const { return fullscreenShare_; }

    // The sheets of the controls.
    void showEndCallSheet();
    QCoro::Task<> showAudioOutputPicker();

    // Lays the screen out again now (a change does so by itself).
    void relayout();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildActiveView();
    void renderTopBar(const AppLocalizations& t);
    void renderConnecting(const AppLocalizations& t);
    void renderError(const AppLocalizations& t);
    void renderActive(const AppLocalizations& t);
    void renderMainArea(const AppLocalizations& t);
    void renderParticipants(const AppLocalizations& t);
    void placeOverlays();
    void leaveKeepingCall();
    void exitScreenShareFullscreen();
    void showMessage(const QString& text, int ms, const QString& action, std::function<void()> onAction);

    CallStateService& calls_;
    ImageCache* images_;
    std::unique_ptr<VoiceCallController> controller_;
    std::unique_ptr<CallControlsAutoHide> autoHide_;
    MainArea mainArea_ = MainArea::Participants;
    bool immersiveApplied_ = false;
    QStringList systemUiRequests_;

    QWidget* topBar_;
    GlyphToolButton* back_;
    QLabel* title_;
    QWidget* aiBadge_;
    GlyphToolButton* copyLink_;
    GlyphToolButton* addParticipant_;
    QWidget* body_;
    QStackedWidget* phases_;
    // Connecting.
    QWidget* connectingView_;
    // Error.
    QWidget* errorView_;
    QLabel* errorText_;
    ActionButton* closeButton_;
    // Active.
    QWidget* activeView_;
    QWidget* statusStrip_;
    LineSwitcher* switcher_;
    QStackedWidget* main_;
    CallParticipantsView* participants_;
    QWidget* waiting_;
    QWidget* ringingCentre_;
    CallVideoGrid* grid_;
    QWidget* shareLayout_;
    CallScreenShareArea* shareArea_;
    CallParticipantStrip* horizontalStrip_;
    CallParticipantStrip* verticalStrip_;
    QWidget* shareFullscreen_;
    CallScreenShareArea* fullscreenShare_;
    GlyphToolButton* exitFullscreen_;
    QWidget* fullscreenBar_;
    CallControlsRow* fullscreenControls_;
    QWidget* fullscreenPill_;
    CallControlsPanel* panel_;
    // Overlays.
    QWidget* reconnecting_;
    GlyphToolButton* minimize_;
    // The top bar's actions where there is no top bar (landscape), at the trailing top corner.
    QWidget* landscapeActions_;
    GlyphToolButton* landscapeCopyLink_;
    GlyphToolButton* landscapeAddParticipant_;
    QWidget* pill_;
    QWidget* message_;
    QLabel* messageText_;
    QPushButton* messageAction_;
    QPointer<ConsentDialog> consentDialog_;
    QPointF barPressAt_;
    QElapsedTimer barPressTimer_;
};

}  // namespace zorva
