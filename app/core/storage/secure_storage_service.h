#pragma once

#include "app/core/api/auth_token_store.h"
#include "app/core/services/wallpaper_service.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zorva {

// Typed access to the secure store: one fixed key per operation. It keeps no state and goes
// through SecureStorage::instance() on every call, so any number of instances behave alike.
// Flags are true only for the exact text "true"; counters are decimal texts, and an absent or
// unreadable counter is 0. Failures of the store reach the caller, except for the two token
// reads: a token that cannot be read clears the whole store and reads as none.
class SecureStorageService : public AuthTokenStore, public WallpaperStore {
public:
    static constexpr const char* kAccessToken = "access_token";
    static constexpr const char* kRefreshToken = "refresh_token";
    static constexpr const char* kUserId = "user_id";
    static constexpr const char* kLanguage = "app_language";
    static constexpr const char* kTheme = "app_theme";
    static constexpr const char* kWallpaper = "app_wallpaper";
    static constexpr const char* kBiometricEnabled = "biometric_enabled";
    static constexpr const char* kPinEnabled = "pin_enabled";
    static constexpr const char* kPinHash = "pin_hash";
    static constexpr const char* kPinFailedAttempts = "pin_failed_attempts";
    static constexpr const char* kOnboardingSeen = "onboarding_seen";
    static constexpr const char* kMailSetupConfirmed = "mail_setup_confirmed";
    static constexpr const char* kMailSetupDismissed = "mail_setup_dismissed";
    static constexpr const char* kSeenMissedCalls = "seen_missed_calls";
    static constexpr const char* kSeenCalendarInvites = "seen_calendar_invites";

    ~SecureStorageService() override = default;

    QCoro::Task<std::optional<QString>> getAccessToken() override;
    QCoro::Task<std::optional<QString>> getRefreshToken() override;
    QCoro::Task<bool> hasRefreshToken();
    QCoro::Task<> saveTokens(const QString& accessToken, const QString& refreshToken) override;
    QCoro::Task<> clearTokens() override;

    QCoro::Task<std::optional<QString>> getUserId();
    QCoro::Task<> saveUserId(const QString& userId) override;

    QCoro::Task<std::optional<QString>> getLanguage();
    QCoro::Task<> saveLanguage(QString code);
    QCoro::Task<std::optional<QString>> getThemeMode();
    QCoro::Task<> saveThemeMode(QString mode);
    QCoro::Task<std::optional<QString>> getWallpaper();
    // None removes the stored choice.
    QCoro::Task<> saveWallpaper(std::optional<QString> id) override;
    QCoro::Task<std::optional<QString>> readWallpaper() override;

    QCoro::Task<bool> isBiometricEnabled();
    QCoro::Task<> setBiometricEnabled(bool enabled);

    QCoro::Task<bool> isPinEnabled();
    QCoro::Task<> setPinEnabled();
    QCoro::Task<std::optional<QString>> getPinHash();
    QCoro::Task<> savePinHash(QString hash);
    QCoro::Task<int> getPinAttempts();
    QCoro::Task<int> incrementPinAttempts();
    QCoro::Task<> resetPinAttempts();
    // Removes the hash, the flag and the failure counter.
    QCoro::Task<> clearPin();

    QCoro::Task<bool> isOnboardingSeen();
    QCoro::Task<> setOnboardingSeen();
    QCoro::Task<> clearOnboardingSeen();
    QCoro::Task<bool> isMailSetupConfirmed();
    QCoro::Task<> setMailSetupConfirmed();
    QCoro::Task<bool> isMailSetupDismissed();
    QCoro::Task<> setMailSetupDismissed();

    QCoro::Task<int> getSeenMissedCalls();
    QCoro::Task<> setSeenMissedCalls(int count);
    QCoro::Task<int> getSeenCalendarInvites();
    QCoro::Task<> setSeenCalendarInvites(int count);

    // The plain operations, for keys without an accessor.
    QCoro::Task<std::optional<QString>> read(QString key);
    QCoro::Task<> write(QString key, QString value);
    QCoro::Task<> remove(QString key);

private:
    QCoro::Task<std::optional<QString>> readToken(QString key);
    QCoro::Task<bool> readFlag(QString key);
    QCoro::Task<int> readCount(QString key);
};

}  // namespace zorva
