#pragma once

#include "app/core/theme/chat_wallpaper_palette.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zorva {

// What a chat view draws for a wallpaper id: nothing, a painted pattern, or one of the pictures
// compiled into the theme's resources. Ids are only ever matched against the known patterns and
// pictures, so an id read from storage never turns into a file lookup.
struct ChatWallpaperChoice {
    enum class Kind { None, Pattern, Picture };
    Kind kind = Kind::None;
    const ChatWallpaperPalette* palette = nullptr;  // Pattern
    QString pictureId;                              // Picture

    // None for no id, an empty id, a "pat_" id that names no palette, or an unknown picture id.
    static ChatWallpaperChoice resolve(const std::optional<QString>& id);

    // "assets/backgrounds/<id>.jpg" and "assets/backgrounds/<id>_thumb.jpg".
    static QString assetFor(const QString& id);
    static QString thumbFor(const QString& id);
    // True when the id begins with "pat_" (case-sensitive).
    static bool isPatternId(const QString& id);
    // The shipped pictures, in the order the picker shows them.
    static const QStringList& pictureIds();
};

}  // namespace zorva
