#pragma once

#include "app/features/auth/domain/auth_tokens.h"

#include <QCoroTask>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

namespace zorva {

class AppRouter;
class AuthRemoteDataSource;
class BiometricAuthPlatform;
class Clock;
class FcmMessagingPlatform;
class SecureStorageService;

// What the splash, PIN and onboarding screens take from the composition of the app.
struct AccountAccessServices {
    std::shared_ptr<SecureStorageService> secure;
    Clock* clock = nullptr;
    std::shared_ptr<BiometricAuthPlatform> biometric;
    std::shared_ptr<FcmMessagingPlatform> notifications;
    std::function<QCoro::Task<bool>()> requestMicrophone;
    std::function<bool(const QUrl&)> openUrl;
    // The first screen after a sign-in or unlock, chosen for the screen that got the user in.
    std::function<QCoro::Task<>(QWidget* screen)> postLoginNavigate;
    // The account calls of the device-approval screens.
    std::shared_ptr<AuthRemoteDataSource> remote;
    // Stores the tokens of a sign-in approved by another device, as every sign-in stores them.
    std::function<QCoro::Task<>(AuthTokens tokens)> acceptTokens;
    // Ends the session as a sign-out does, the server call first when a refresh token is stored,
    // and drops a pending consent (the user id stays).
    std::function<QCoro::Task<>()> wipeSession;
    // What the PIN lock does after the last wrong PIN: wipeSession, then every box and file of the
    // account.
    std::function<QCoro::Task<>()> wipeAccount;
};

// Gives "/splash", "/auth/pin-setup", "/auth/pin-entry", "/onboarding", "/auth/device-approval"
// and "/auth/device-approval-request" their screens.
void registerAccountAccessScreens(AppRouter& router, AccountAccessServices services);

}  // namespace zorva
