#pragma once

#include "app/features/auth/presentation/onboarding/onboarding_progress.h"

#include <QCoroTask>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace zorva {

class AppRouter;
class LinkTextButton;
class FcmMessagingPlatform;
class LoadingButton;
class PermissionRowCard;
class SecureStorageService;
class TextBlock;

// The desktop's first-run screen: asks for notifications and the microphone, one card each, keeps
// which cards were requested across restarts, and ends with Skip (always) or Continue (once both
// cards were requested). Ending forgets the progress, marks the onboarding seen and opens the
// messenger, or the sign-in screen when no session is stored.
class OnboardingDesktopScreen : public QWidget {
    Q_OBJECT
public:
    // What the screen needs of the system.
    struct Platform {
        FcmMessagingPlatform& notifications;
        std::function<QCoro::Task<bool>()> requestMicrophone;
        // Opens a link with the system; false when nothing took it.
        std::function<bool(const QUrl&)> openUrl;
    };

    OnboardingDesktopScreen(AppRouter& router, SecureStorageService& secure, Platform platform,
                            QWidget* parent = nullptr);
    ~OnboardingDesktopScreen() override;

    PermissionRowCard* notificationsCard() const { return notifications_; }
    PermissionRowCard* microphoneCard() const { return microphone_; }
    LinkTextButton* skipButton() const { return skip_; }
    LoadingButton* continueButton() const { return continue_; }
    bool canContinue() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    QCoro::Task<> restoreProgress();
    QCoro::Task<> onClickNotifications();
    QCoro::Task<> onClickMicrophone();
    QCoro::Task<> finish();
    void refresh();
    bool isShown() const;

    AppRouter& router_;
    SecureStorageService& secure_;
    Platform platform_;
    OnboardingProgress progress_;
    OnboardingProgress::Requested requested_;
    bool notificationsGranted_ = false;
    bool microphoneGranted_ = false;
    bool finishing_ = false;

    TextBlock* title_;
    TextBlock* line_;
    PermissionRowCard* notifications_;
    PermissionRowCard* microphone_;
    LinkTextButton* skip_;
    LoadingButton* continue_;
};

}  // namespace zorva
