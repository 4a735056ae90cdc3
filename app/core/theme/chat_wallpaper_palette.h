#pragma once

#include <QColor>
#include <QString>

#include <array>
#include <optional>

namespace zorva {

// One painted chat wallpaper: three gradient colours and a Material Icons glyph repeated over a
// grid. Immutable.
struct ChatWallpaperPalette {
    const char* id;
    std::array<QRgb, 3> colors;
    char32_t icon;
    qreal iconSize = 28;
    qreal spacing = 56;

    QString idString() const { return QString::fromLatin1(id); }
};

inline constexpr std::size_t kChatWallpaperPaletteCount = 8;

// The painted wallpapers, in the order the picker shows them.
const std::array<ChatWallpaperPalette, kChatWallpaperPaletteCount>& chatWallpaperPalettes();

// The palette with exactly this id, if any.
const ChatWallpaperPalette* paletteById(const QString& id);

}  // namespace zorva
