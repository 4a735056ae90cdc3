#pragma once

#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/features/assistant/presentation/chat/assistant_chat_feed.h"
#include "app/features/assistant/presentation/screen/assistant_screen_controller.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QStackedLayout;
class QStackedWidget;
class QVBoxLayout;

namespace zorva {

class AssistantCallButton;
class AssistantConfirmDialog;
class AssistantConnectingRing;
class AssistantDraftStorage;
class ImageCache;
class AssistantIdleMark;
class AssistantInputBar;
class AssistantOrb;
class PlainScrollArea;
class ShownAnimation;

// The assistant's screen at "/dashboard/assistant": one view per call state (idle, connecting,
// error, connected) over its controller. While connected it shows, in normal mode, the assistant's
// thread with the spoken lines not stored yet and the input bar, and in translator mode the
// translated transcript and the language badge; below, the speaker, the orb that ends the session
// and the microphone. Opening it starts nothing: a session starts on a tap of the idle view (a link
// may open the page). The tools' questions come one at a time. Its animations run only while it
// is shown, at the frame rate their motion needs, and come to rest while nothing happens: the idle
// mark after two breaths, the orb of a listening session a few seconds after the assistant spoke.
//
// The thread does not need voice: "Chat in text" on the idle and error views, and a machine whose
// microphone is missing or will not open, show the thread with its input bar on their own; the orb
// then says why voice is unavailable, and a tap on it tries voice again.
class AssistantScreen : public QWidget, public AssistantScreenView {
    Q_OBJECT
public:
    struct Services {
        AssistantScreenServices controller;
        AssistantDraftStorage* drafts = nullptr;
        AssistantChatFeed::Services feed;
        // The system file picker for one file of any type; empty when cancelled.
        std::function<QCoro::Task<QString>()> pickFile;
        std::function<void(const QWidget* view, const QString& languageCode)> setLocale;
        std::function<void(const QWidget* view, ThemeMode mode)> setThemeMode;
        // Avatars of whom a question is about; initials without it.
        ImageCache* images = nullptr;
    };

    explicit AssistantScreen(Services services, QWidget* parent = nullptr);
    ~AssistantScreen() override;

    AssistantScreenController& controller() const { return *controller_; }
    AssistantChatFeed* feed() const { return feed_; }
    AssistantInputBar* inputBar() const { return inputBar_; }
    // "idle", "connecting", "error", "connected" or "chat" (the text chat without a session).
    QString shownView() const;
    // The translator badge's text (empty outside translator mode).
    QString badgeText() const;
    QWidget* translatorView() const;
    AssistantCallButton* speakerButton() const { return speaker_; }
    AssistantCallButton* microphoneButton() const { return microphone_; }
    AssistantOrb* orb() const { return orb_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* idleTextChatButton() const { return idleChat_; }
    QPushButton* errorTextChatButton() const { return errorChat_; }
    // What the orb says under it in the text chat (empty otherwise).
    QString orbNote() const;
    QWidget* idleView() const { return idlePage_; }
    bool animationsRunning() const;
    // The action tap of the feed.
    void onChatActionTap(const AssistantAction& action);
    // The question on screen now (there is at most one), or null.
    AssistantConfirmDialog* openQuestion() const;

    // AssistantScreenView
    QCoro::Task<bool> confirmAction(AssistantConfirmation confirmation) override;
    void declinePendingConfirmations() override;
    void showNotice(AssistantNotice notice) override;
    void push(const QString& location) override;
    QString languageCode() const override;
    void setThemeMode(const QString& mode) override;
    void setLocale(const QString& languageCode) override;
    QCoro::Task<QString> pickFile() override;
    void scrollTranscriptToBottom() override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildIdle();
    void buildConnecting();
    void buildError();
    void buildConnected();
    void render();
    void renderControls();
    void renderChat();
    void renderTranslator();
    void retranslate();
    void onOrbitTick();
    void onChatState();
    void stopAnimations();
    // The clocks' pace and rest for the call state and who speaks.
    void paceAnimations();

    Services services_;
    std::unique_ptr<AssistantScreenController> controller_;
    QStackedLayout* stack_;
    QWidget* idlePage_ = nullptr;
    AssistantIdleMark* idleMark_ = nullptr;
    QLabel* idleLabel_ = nullptr;
    QPushButton* idleChat_ = nullptr;
    QWidget* connectingPage_ = nullptr;
    AssistantConnectingRing* ring_ = nullptr;
    QLabel* connectingLabel_ = nullptr;
    QWidget* errorPage_ = nullptr;
    QLabel* errorIcon_ = nullptr;
    QLabel* errorTitle_ = nullptr;
    QLabel* errorText_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* errorChat_ = nullptr;
    QLabel* orbNote_ = nullptr;
    QWidget* connectedPage_ = nullptr;
    QStackedWidget* main_ = nullptr;
    AssistantChatFeed* feed_ = nullptr;
    PlainScrollArea* translatorList_ = nullptr;
    QWidget* translatorContent_ = nullptr;
    QVBoxLayout* translatorColumn_ = nullptr;
    QLabel* listening_ = nullptr;
    QLabel* badge_ = nullptr;
    AssistantInputBar* inputBar_ = nullptr;
    AssistantCallButton* speaker_ = nullptr;
    AssistantOrb* orb_ = nullptr;
    AssistantCallButton* microphone_ = nullptr;

    ShownAnimation* pulse_;
    ShownAnimation* orbit_;
    double pulseScale_ = 1.0;
    double orbitSeconds_ = 0;
    bool orbSpoke_ = false;
    QElapsedTimer orbitClock_;
    qint64 lastTickMs_ = -1;
    AssistantChatStatus lastChatStatus_ = AssistantChatStatus::initial;
    bool firstFrameDone_ = false;
    // The open question, and the one the next question waits for (questions come one at a time);
    // `declines_` counts the "decline everything" calls, so that a waiting question learns it was
    // declined before it was shown.
    QPointer<AssistantConfirmDialog> openQuestion_;
    Completer<bool> lastQuestion_;
    int declines_ = 0;
};

}  // namespace zorva
