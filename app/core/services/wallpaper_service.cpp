/*
 * Holds the chosen wallpaper id in memory and mirrors it to the secure store. Both ways in, set()
 * for a new choice and loadFromStorage() for the stored one, go through setCurrent(), which alone
 * changes `current_` and signals it. A std::exception from the store ends in a logged warning
 * instead of reaching the awaiting caller.
 */
#include "app/core/services/wallpaper_service.h"

#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/theme/chat_wallpaper_pictures.h"
#include "app/core/utils/async.h"
#include "app/core/utils/log.h"

#include <QPointer>

namespace zorva {

WallpaperService::WallpaperService(SecureStorageService& secure, ChatWallpaperPictures& pictures, Clock& clock,
                                   QObject* parent)
    : QObject(parent), secure_(secure), pictures_(pictures), clock_(clock)
{
}

void WallpaperService::setCurrent(std::optional<QString> id)
{
    if (id == current_)
        return;
    // Assigned before the signal, so a slot that asks current() already gets the new id.
    current_ = std::move(id);
    emit currentChanged(current_);
}

QCoro::Task<> WallpaperService::set(std::optional<QString> id)
{
    setCurrent(id);
    try {
        co_await secure_.saveWallpaper(std::move(id));
    } catch (const std::exception& e) {
        qCWarning(lcWallpaper).noquote() << "[Wallpaper] storing the choice failed:" << e.what();
    } catch (...) {
        qCWarning(lcWallpaper).noquote() << "[Wallpaper] storing the choice failed";
    }
}

QCoro::Task<> WallpaperService::loadFromStorage()
{
    // The service may be destroyed while the read is suspended; after the co_await, members may be
    // touched only once this pointer has been checked.
    QPointer<WallpaperService> self(this);
    std::optional<QString> stored;
    try {
        stored = co_await secure_.getWallpaper();
    } catch (const std::exception& e) {
        qCWarning(lcWallpaper).noquote() << "[Wallpaper] reading the stored choice failed:" << e.what();
        if (self)
            setCurrent(std::nullopt);
        co_return;
    }
    if (!self)
        co_return;
    setCurrent(stored);

    const Choice choice = resolve(stored);
    if (choice.kind != Choice::Kind::Picture)
        co_return;  // patterns have no picture; unknown ids are never looked up
    // Start-up goes on after the limit; the decode finishes on its own and fills the cache.
    QCoro::Task<bool> loading = pictures_.load(choice.pictureId);
    QCoro::Task<std::optional<bool>> waiting =
        withTimeout(std::move(loading), clock_, kPicturePreloadLimit, QStringLiteral("[Wallpaper]"));
    co_await std::move(waiting);
}

}  // namespace zorva
