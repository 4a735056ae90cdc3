/*
 * Maps typed getters and setters onto text entries in SecureStorage. Simple accessors hand the
 * store's task straight back, while those that must decode a value go through readToken, readFlag
 * or readCount, so each rule for missing or malformed text lives in one place. The setters write
 * the text forms that these helpers expect. Methods that touch several entries issue one call per
 * entry first and then await them in turn, so a failure in one does not undo the others.
 */
#include "app/core/storage/secure_storage_service.h"

#include "app/core/platform/secure_storage.h"

#include <QDebug>

namespace zorva {

namespace {

SecureStorage& store()
{
    return SecureStorage::instance();
}

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// Shared by readFlag() and the flag setters, so the text written and the text compared cannot
// drift apart.
const QString kTrue = QStringLiteral("true");

}  // namespace

// Takes the name by value because a coroutine keeps its own copy of such a parameter, which stays
// valid while it is suspended.
QCoro::Task<std::optional<QString>> SecureStorageService::readToken(QString name)
{
    // C++ does not allow co_await inside a catch handler, so the handler only records the failure
    // and the wipe runs after it.
    bool failed = false;
    std::optional<QString> value;
    try {
        value = co_await store().read(name);
    } catch (const std::exception& error) {
        failed = true;
        qWarning().noquote() << "[SecureStorage] token unreadable, clearing the store:" << error.what();
    }
    if (failed) {
        // The wipe also takes the PIN entries and preferences with it. If it fails too, the error
        // is dropped and the caller still sees no token, just as if none had been stored.
        try {
            co_await store().deleteAll();
        } catch (const std::exception&) {
        }
        co_return std::nullopt;
    }
    co_return value;
}

QCoro::Task<std::optional<QString>> SecureStorageService::getAccessToken()
{
    return readToken(key(kAccessToken));
}

QCoro::Task<std::optional<QString>> SecureStorageService::getRefreshToken()
{
    return readToken(key(kRefreshToken));
}

QCoro::Task<bool> SecureStorageService::hasRefreshToken()
{
    const std::optional<QString> token = co_await getRefreshToken();
    // An empty refresh token counts as none. An unreadable one also answers false, but by way of
    // getRefreshToken() it has emptied the store first.
    co_return token && !token->isEmpty();
}

QCoro::Task<> SecureStorageService::saveTokens(const QString& accessToken, const QString& refreshToken)
{
    // Both writes are issued before either is awaited.
    QCoro::Task<> access = store().write(key(kAccessToken), accessToken);
    QCoro::Task<> refresh = store().write(key(kRefreshToken), refreshToken);
    // A failed write is rethrown at its own co_await. If the access token fails here, the refresh
    // write has already been issued, so one token may be new while the other is old.
    co_await std::move(access);
    co_await std::move(refresh);
}

// Touches the two tokens only; the user id, PIN entries and preferences stay until their own
// methods change them.
QCoro::Task<> SecureStorageService::clearTokens()
{
    QCoro::Task<> access = store().remove(key(kAccessToken));
    QCoro::Task<> refresh = store().remove(key(kRefreshToken));
    co_await std::move(access);
    co_await std::move(refresh);
}

QCoro::Task<std::optional<QString>> SecureStorageService::getUserId() { return store().read(key(kUserId)); }
QCoro::Task<> SecureStorageService::saveUserId(const QString& userId) { return store().write(key(kUserId), userId); }

QCoro::Task<std::optional<QString>> SecureStorageService::getLanguage() { return store().read(key(kLanguage)); }
QCoro::Task<> SecureStorageService::saveLanguage(QString code) { return store().write(key(kLanguage), code); }
QCoro::Task<std::optional<QString>> SecureStorageService::getThemeMode() { return store().read(key(kTheme)); }
QCoro::Task<> SecureStorageService::saveThemeMode(QString mode) { return store().write(key(kTheme), mode); }
QCoro::Task<std::optional<QString>> SecureStorageService::getWallpaper() { return store().read(key(kWallpaper)); }
// Delegates to getWallpaper(), so the WallpaperStore interface and direct callers read the same
// key.
QCoro::Task<std::optional<QString>> SecureStorageService::readWallpaper() { return getWallpaper(); }

QCoro::Task<> SecureStorageService::saveWallpaper(std::optional<QString> id)
{
    // Only nullopt leads to removal; an id that is present but empty is still written.
    if (id)
        return store().write(key(kWallpaper), *id);
    return store().remove(key(kWallpaper));
}

QCoro::Task<bool> SecureStorageService::readFlag(QString name)
{
    const std::optional<QString> value = co_await store().read(name);
    // An empty optional never equals a string, so an absent flag reads false without a separate
    // check.
    co_return value == kTrue;
}

QCoro::Task<int> SecureStorageService::readCount(QString name)
{
    const std::optional<QString> value = co_await store().read(name);
    // Starts false so that an absent value takes the same path as text toInt() rejects. For
    // example, "7" gives 7, "1.5" is not cut to 1 but gives 0, and a number too large for int also
    // gives 0. A negative number is valid text and comes back as it is.
    bool ok = false;
    const int count = value ? value->toInt(&ok) : 0;
    co_return ok ? count : 0;
}

QCoro::Task<bool> SecureStorageService::isBiometricEnabled() { return readFlag(key(kBiometricEnabled)); }
QCoro::Task<> SecureStorageService::setBiometricEnabled(bool enabled)
{
    // Switching off stores "false" instead of removing the key; readFlag() treats both alike.
    return store().write(key(kBiometricEnabled), enabled ? kTrue : QStringLiteral("false"));
}

QCoro::Task<bool> SecureStorageService::isPinEnabled() { return readFlag(key(kPinEnabled)); }
// Independent of savePinHash(): storing a hash does not turn the flag on, and setting the flag
// does not check for a hash. The way back to off is clearPin().
QCoro::Task<> SecureStorageService::setPinEnabled() { return store().write(key(kPinEnabled), kTrue); }
QCoro::Task<std::optional<QString>> SecureStorageService::getPinHash() { return store().read(key(kPinHash)); }
QCoro::Task<> SecureStorageService::savePinHash(QString hash) { return store().write(key(kPinHash), hash); }
QCoro::Task<int> SecureStorageService::getPinAttempts() { return readCount(key(kPinFailedAttempts)); }

QCoro::Task<int> SecureStorageService::incrementPinAttempts()
{
    // co_await binds tighter than +, so 1 is added to the awaited count. With no entry the count
    // is 0 and "1" is written; with "2" stored, "3" is written and 3 returned.
    const int attempts = co_await getPinAttempts() + 1;
    co_await store().write(key(kPinFailedAttempts), QString::number(attempts));
    co_return attempts;
}

QCoro::Task<> SecureStorageService::resetPinAttempts() { return store().remove(key(kPinFailedAttempts)); }

// The counter goes along with the hash, so a PIN set later starts from zero failed attempts.
QCoro::Task<> SecureStorageService::clearPin()
{
    QCoro::Task<> hash = store().remove(key(kPinHash));
    QCoro::Task<> enabled = store().remove(key(kPinEnabled));
    QCoro::Task<> attempts = store().remove(key(kPinFailedAttempts));
    co_await std::move(hash);
    co_await std::move(enabled);
    co_await std::move(attempts);
}

QCoro::Task<bool> SecureStorageService::isOnboardingSeen() { return readFlag(key(kOnboardingSeen)); }
QCoro::Task<> SecureStorageService::setOnboardingSeen() { return store().write(key(kOnboardingSeen), kTrue); }
QCoro::Task<> SecureStorageService::clearOnboardingSeen() { return store().remove(key(kOnboardingSeen)); }
QCoro::Task<bool> SecureStorageService::isMailSetupConfirmed() { return readFlag(key(kMailSetupConfirmed)); }
QCoro::Task<> SecureStorageService::setMailSetupConfirmed() { return store().write(key(kMailSetupConfirmed), kTrue); }
QCoro::Task<bool> SecureStorageService::isMailSetupDismissed() { return readFlag(key(kMailSetupDismissed)); }
QCoro::Task<> SecureStorageService::setMailSetupDismissed() { return store().write(key(kMailSetupDismissed), kTrue); }

QCoro::Task<int> SecureStorageService::getSeenMissedCalls() { return readCount(key(kSeenMissedCalls)); }
QCoro::Task<> SecureStorageService::setSeenMissedCalls(int count)
{
    // Replaces the stored count with the given one; nothing is added to the earlier value.
    return store().write(key(kSeenMissedCalls), QString::number(count));
}
QCoro::Task<int> SecureStorageService::getSeenCalendarInvites() { return readCount(key(kSeenCalendarInvites)); }
QCoro::Task<> SecureStorageService::setSeenCalendarInvites(int count)
{
    return store().write(key(kSeenCalendarInvites), QString::number(count));
}

// Reading a token key this way bypasses readToken(), so a failure reaches the caller and the store
// is not wiped.
QCoro::Task<std::optional<QString>> SecureStorageService::read(QString name) { return store().read(name); }
QCoro::Task<> SecureStorageService::write(QString name, QString value) { return store().write(name, value); }
QCoro::Task<> SecureStorageService::remove(QString name) { return store().remove(name); }

}  // namespace zorva
