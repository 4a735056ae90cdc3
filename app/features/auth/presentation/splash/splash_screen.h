#pragma once

#include <QCoroTask>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace zorva {

class AppRouter;
class BiometricAuthPlatform;
class Clock;
class SecureStorageService;
class TextBlock;

// The first screen of every start. It shows the brand (fading in over 800 ms, the ring turning
// once every 8 s) and, 1200 ms after it opened, decides from the secure store where to go:
// - no refresh token: the sign-in screen;
// - the biometric flag: the prompt (none on the desktop), else the PIN entry when a PIN is set,
//   else the sign-in screen with the tokens kept;
// - a PIN: the PIN entry;
// - otherwise post-login navigation.
// A store that cannot be read, or a post-login decision that fails, drops the local session as a
// sign-out does and opens the sign-in screen. When something else has replaced the splash before
// the decision (a link that started the program), the decision does nothing. It never calls the
// server. Both animations stop when the screen goes.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDecisionDelayMs = 1200;
    static constexpr int kFadeInMs = 800;
    static constexpr int kRingTurnMs = 8000;

    using PostLoginNavigate = std::function<QCoro::Task<>(QWidget* screen)>;
    using WipeSession = std::function<QCoro::Task<>()>;

    SplashScreen(AppRouter& router, SecureStorageService& secure, Clock& clock, BiometricAuthPlatform& biometric,
                 PostLoginNavigate postLoginNavigate, WipeSession wipeSession, QWidget* parent = nullptr);
    ~SplashScreen() override;

    QVariantAnimation* fadeAnimation() const { return fade_; }
    QVariantAnimation* ringAnimation() const { return ring_; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    QCoro::Task<> checkAuthState();
    QCoro::Task<bool> tryBiometric();
    bool isShown() const;

    AppRouter& router_;
    SecureStorageService& secure_;
    Clock& clock_;
    BiometricAuthPlatform& biometric_;
    PostLoginNavigate postLoginNavigate_;
    WipeSession wipeSession_;

    QWidget* background_;
    QWidget* centre_;
    TextBlock* subtitle_;
    QGraphicsOpacityEffect* opacity_;
    QVariantAnimation* fade_;
    QVariantAnimation* ring_;
};

}  // namespace zorva
