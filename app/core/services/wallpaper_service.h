#pragma once

#include "app/core/theme/chat_wallpaper_choice.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace zorva {

class ChatWallpaperPictures;
class Clock;
class SecureStorageService;

// The chat wallpaper chosen for the whole application: none, a painted pattern ("pat_" ids) or
// one of the shipped pictures. Keeps the id observable, stores it in the secure store's
// "app_wallpaper" entry, and restores it at start-up with the picture decoded ahead of the first
// chat. Drawing the choice belongs to ChatWallpaperPictures; ids are only ever matched against
// the known patterns and pictures, never turned into a file lookup. UI thread only.
class WallpaperService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPicturePreloadLimit{2000};

    // What a view draws for an id.
    using Choice = ChatWallpaperChoice;

    // `pictures` decodes the restored picture; `clock` times the start-up wait for it.
    WallpaperService(SecureStorageService& secure, ChatWallpaperPictures& pictures, Clock& clock,
                     QObject* parent = nullptr);

    std::optional<QString> current() const { return current_; }

    // Shows `id` at once, then stores it (none removes the stored entry). A store failure is
    // logged and otherwise ignored: the choice then lasts until the program ends.
    QCoro::Task<> set(std::optional<QString> id);

    // Restores the stored id (none when reading fails) and, for a picture, waits until the
    // picture is decoded, fails, or kPicturePreloadLimit has passed; a decode still under way then
    // fills the picture cache when it ends.
    QCoro::Task<> loadFromStorage();

    static QString assetFor(const QString& id) { return ChatWallpaperChoice::assetFor(id); }
    static QString thumbFor(const QString& id) { return ChatWallpaperChoice::thumbFor(id); }
    static bool isPatternId(const QString& id) { return ChatWallpaperChoice::isPatternId(id); }
    static const QStringList& pictureIds() { return ChatWallpaperChoice::pictureIds(); }
    static Choice resolve(const std::optional<QString>& id) { return ChatWallpaperChoice::resolve(id); }

signals:
    void currentChanged(const std::optional<QString>& id);

private:
    void setCurrent(std::optional<QString> id);
    SecureStorageService& secure_;
    ChatWallpaperPictures& pictures_;
    Clock& clock_;
    std::optional<QString> current_;
};

}  // namespace zorva
