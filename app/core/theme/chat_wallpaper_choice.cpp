/*
 * Decides what to draw for a wallpaper id by matching it against the palettes and the fixed
 * picture list, and builds picture paths from ids without checking them.
 */
#include "app/core/theme/chat_wallpaper_choice.h"

namespace zorva {

QString ChatWallpaperChoice::assetFor(const QString& id)
{
    return QStringLiteral("assets/backgrounds/") + id + QStringLiteral(".jpg");
}

QString ChatWallpaperChoice::thumbFor(const QString& id)
{
    return QStringLiteral("assets/backgrounds/") + id + QStringLiteral("_thumb.jpg");
}

bool ChatWallpaperChoice::isPatternId(const QString& id) { return id.startsWith(QLatin1String("pat_")); }

const QStringList& ChatWallpaperChoice::pictureIds()
{
    static const QStringList ids{QStringLiteral("bg_1"), QStringLiteral("bg_2"), QStringLiteral("bg_3"),
                                 QStringLiteral("bg_4"), QStringLiteral("bg_5"), QStringLiteral("bg_6")};
    return ids;
}

ChatWallpaperChoice ChatWallpaperChoice::resolve(const std::optional<QString>& id)
{
    if (!id || id->isEmpty())
        return {};
    // The prefix settles the branch: "pat_nothing" has no palette, so it gives None here and is
    // not tried as a picture.
    if (isPatternId(*id)) {
        if (const ChatWallpaperPalette* palette = paletteById(*id))
            return {Kind::Pattern, palette, {}};
        return {};
    }
    if (pictureIds().contains(*id))
        return {Kind::Picture, nullptr, *id};
    return {};
}

}  // namespace zorva
