#pragma once

#include "app/core/theme/chat_wallpaper_palette.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace zorva {

class SecureStorageService;

// The chat wallpaper chosen for the whole application: none, a painted pattern ("pat_" ids) or
// one of the shipped pictures. Keeps the id observable, stores it in the secure store's
// "app_wallpaper" entry, and restores it at start-up
// with the picture decoded ahead of the first chat. Ids read from storage are only ever matched
// against the known patterns and pictures: anything else shows no wallpaper and never turns into
// a file lookup. UI thread only.
class WallpaperService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPicturePreloadLimit{2000};

    // What a view should draw for an id.
    struct Choice {
        enum class Kind { None, Pattern, Picture };
        Kind kind = Kind::None;
        const ChatWallpaperPalette* palette = nullptr;  // Pattern
        QString pictureId;                              // Picture
    };

    explicit WallpaperService(SecureStorageService& secure, QObject* parent = nullptr);

    std::optional<QString> current() const { return current_; }

    // Shows `id` at once, then stores it (none removes the stored entry). A store failure is
    // logged and otherwise ignored: the choice then lasts until the program ends.
    QCoro::Task<> set(std::optional<QString> id);

    // Restores the stored id (none when reading fails) and, for a picture, waits until the
    // picture is decoded, fails, or kPicturePreloadLimit has passed.
    QCoro::Task<> loadFromStorage();

    // "assets/backgrounds/<id>.jpg" and "assets/backgrounds/<id>_thumb.jpg".
    static QString assetFor(const QString& id);
    static QString thumbFor(const QString& id);
    // True when the id begins with "pat_" (case-sensitive).
    static bool isPatternId(const QString& id);
    // The shipped pictures, in the order the picker shows them.
    static const QStringList& pictureIds();
    static Choice resolve(const std::optional<QString>& id);

    // The decoded picture or its thumbnail for a shipped picture id; null for any other id.
    QImage picture(const QString& id);
    static QImage thumbnail(const QString& id);
    // Whether the picture is decoded already, so that drawing it costs no decode.
    bool isPictureReady(const QString& id) const { return pictures_.contains(id); }

    // Paints the wallpaper `id` over `rect`: the pattern, or the picture scaled to cover the rect
    // (centred, cropped), each from a cached frame of that size so a scrolling view only copies
    // pixels; `fallback` (the theme's background) when the id shows no wallpaper or the picture
    // cannot be decoded.
    void paint(QPainter& painter, const QRect& rect, const std::optional<QString>& id, bool dark,
               const QColor& fallback);

    // Test seams: how a picture is decoded off the UI thread, and how long start-up waits.
    using PictureLoader = std::function<QFuture<QImage>(const QString& resourcePath)>;
    void setPictureLoader(PictureLoader loader) { loader_ = std::move(loader); }
    void setPreloadLimit(std::chrono::milliseconds limit) { preloadLimit_ = limit; }

signals:
    void currentChanged(const std::optional<QString>& id);

private:
    void setCurrent(std::optional<QString> id);
    SecureStorageService& secure_;
    std::optional<QString> current_;
    QHash<QString, QImage> pictures_;
    PictureLoader loader_;
    std::chrono::milliseconds preloadLimit_ = kPicturePreloadLimit;
};

}  // namespace zorva
