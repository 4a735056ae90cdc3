#include "app/core/theme/chat_wallpaper_palette.h"

#include "app/core/theme/app_fonts.h"

namespace zorva {

namespace {
// The icon font ships one style only, so the rounded and outlined variants of a glyph are drawn
// with its regular form.
constexpr std::array<ChatWallpaperPalette, kChatWallpaperPaletteCount> kPalettes{{
    {"pat_ocean", {0xFF0EA5E9, 0xFF2563EB, 0xFF7C3AED}, MaterialIcons::bubbleChart},
    {"pat_sunset", {0xFFF97316, 0xFFEC4899, 0xFF8B5CF6}, MaterialIcons::wbTwilight},
    {"pat_forest", {0xFF059669, 0xFF065F46, 0xFF0E7490}, MaterialIcons::eco},
    {"pat_aurora", {0xFF22D3EE, 0xFFA855F7, 0xFFEC4899}, MaterialIcons::star},
    {"pat_rose", {0xFFFB7185, 0xFFE11D48, 0xFF7C2D12}, MaterialIcons::favorite},
    {"pat_midnight", {0xFF1E3A8A, 0xFF312E81, 0xFF581C87}, MaterialIcons::nightlightRound},
    {"pat_mint", {0xFF10B981, 0xFF22D3EE, 0xFF3B82F6}, MaterialIcons::eco},
    {"pat_peach", {0xFFFBBF24, 0xFFFB923C, 0xFFEC4899}, MaterialIcons::wbSunny},
}};
}  // namespace

const std::array<ChatWallpaperPalette, kChatWallpaperPaletteCount>& chatWallpaperPalettes() { return kPalettes; }

const ChatWallpaperPalette* paletteById(const QString& id)
{
    for (const auto& p : kPalettes) {
        if (id == QLatin1String(p.id))
            return &p;
    }
    return nullptr;
}

}  // namespace zorva
