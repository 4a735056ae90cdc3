#pragma once

#include <QCoroTask>
#include <QWidget>

#include <chrono>
#include <functional>

namespace zorva {

class AppRouter;
class LinkTextButton;
class BiometricAuthPlatform;
class Clock;
class PinDots;
class PinPad;
class PinKeyboard;
class SecureStorageService;
class TextBlock;

// Unlocks the stored session with the PIN. The check runs 200 ms after the fourth digit, with the
// hash derivation off the UI thread. A right PIN resets the failure count, replaces a legacy hash
// by the current form (a failure there does not block the unlock) and continues with post-login
// navigation. A wrong one adds to the count kept in the secure store, so wrong PINs add up across
// restarts; the fifth in a row wipes the account from this computer (the session, then every box
// and file of it; the stored user id stays) and opens the sign-in screen, even when part of the
// wipe failed. "Sign In" opens the sign-in screen and keeps everything stored.
class PinEntryScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxAttempts = 5;
    // How long the sign-in screen keeps the note that too many wrong PINs sent the user there.
    static constexpr std::chrono::milliseconds kLockedOutNoteShownFor{8000};
    // Chooses the first screen after the unlock; the screen that unlocked is its context.
    using PostLoginNavigate = std::function<QCoro::Task<>(QWidget* screen)>;
    // Drops the session and everything of the account on this computer.
    using WipeSession = std::function<QCoro::Task<>()>;

    PinEntryScreen(AppRouter& router, SecureStorageService& secure, Clock& clock, BiometricAuthPlatform& biometric,
                   PostLoginNavigate postLoginNavigate, WipeSession wipeSession, QWidget* parent = nullptr);
    ~PinEntryScreen() override;

    QString errorText() const;
    bool isChecking() const { return checking_; }
    PinKeyboard* keyboard() const;
    PinDots* dots() const;
    LinkTextButton* signInButton() const { return signIn_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    QCoro::Task<> verifyPin();
    QCoro::Task<> checkBiometric();
    QCoro::Task<> tryBiometric();
    bool isShown() const;

    AppRouter& router_;
    SecureStorageService& secure_;
    BiometricAuthPlatform& biometric_;
    PostLoginNavigate postLoginNavigate_;
    WipeSession wipeSession_;
    bool checking_ = false;
    bool biometricAvailable_ = false;

    TextBlock* title_;
    TextBlock* prompt_;
    PinPad* pad_;
    LinkTextButton* signIn_;
};

}  // namespace zorva
