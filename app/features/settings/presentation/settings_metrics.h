/*
 * Names the sizes, colours and icon code points that the settings widgets lay out and paint with.
 * All are compile-time constants, so there is nothing to initialise and no order of use, and
 * inline lets several source files include them and share one definition. Layout and painting read
 * the same names, so a change here moves both together.
 */
#pragma once

#include <QRgb>

// Sizes and fixed colours of the settings hub, its sheets and the wallpaper picker, shared by
// layout and painting.
namespace zorva::settings_metrics {

inline constexpr int kContentMaxWidth = 680;
inline constexpr int kPagePadding = 24;
inline constexpr int kHeaderHeight = 64;
inline constexpr int kHeaderButton = 40;
inline constexpr int kSectionGap = 20;
inline constexpr int kSectionTitleGap = 8;
inline constexpr int kAccentBarWidth = 3;
inline constexpr int kAccentBarHeight = 14;

inline constexpr int kRowHeight = 56;
// Taller than a plain row because it carries a description line under the title.
inline constexpr int kSwitchRowHeight = 68;
inline constexpr int kRowPaddingX = 14;
inline constexpr int kIconSquare = 34;
inline constexpr int kIconSquareRadius = 9;
inline constexpr int kIconGlyph = 20;
// Text starts 62 from the row's edge: padding 14, square 34 and this gap of 14.
inline constexpr int kRowTextGap = 14;
inline constexpr int kChevronGlyph = 22;

inline constexpr int kSignOutHeight = 52;
inline constexpr int kSignOutRadius = 14;
// Packed as 0xAARRGGBB; the leading FF makes the colour opaque.
inline constexpr QRgb kSignOutFrom = 0xFFEF4444;
inline constexpr QRgb kSignOutTo = 0xFFB91C1C;
inline constexpr QRgb kWallpaperIconColor = 0xFFA855F7;

// The language picker's share of the window: where it opens and how far it may be dragged.
inline constexpr double kLanguageSheetInitial = 0.70;
// With 800 px to share, the sheet can go from 320 at this end to 760 at the other, and it opens at
// 560.
inline constexpr double kLanguageSheetMin = 0.40;
inline constexpr double kLanguageSheetMax = 0.95;
inline constexpr int kPickerRowHeight = 52;
inline constexpr int kFlagSize = 26;
inline constexpr int kPasswordSheetRadius = 24;
inline constexpr int kSheetMaxWidth = 520;

// The wallpaper grid: two columns of tiles 0.68 as wide as high, 14 apart.
inline constexpr int kWallpaperColumns = 2;
// Height is width divided by this: a tile 170 wide is 250 high.
inline constexpr double kWallpaperTileRatio = 0.68;
inline constexpr int kWallpaperGap = 14;
inline constexpr int kWallpaperRadius = 16;
inline constexpr int kWallpaperBorder = 3;
inline constexpr int kWallpaperBadge = 24;
inline constexpr int kWallpaperLabelHeight = 30;
inline constexpr int kWallpaperMaxWidth = 560;

// Material Icons glyphs of the rows.
namespace glyphs {
// These code points lie in Unicode's Private Use Area, so they show as icons only in a font that
// assigns them; an ordinary text font would not do.
inline constexpr char32_t verified = 0xEF76;
inline constexpr char32_t business = 0xE0AF;
inline constexpr char32_t fingerprint = 0xE90D;
inline constexpr char32_t pin = 0xF045;
inline constexpr char32_t lock = 0xE897;
inline constexpr char32_t devices = 0xE1B1;
inline constexpr char32_t phonelink = 0xE326;
inline constexpr char32_t notifications = 0xE7F4;
inline constexpr char32_t mic = 0xE029;
inline constexpr char32_t camera = 0xE3AF;
inline constexpr char32_t location = 0xE55F;
inline constexpr char32_t mail = 0xE158;
inline constexpr char32_t key = 0xE73C;
inline constexpr char32_t wallet = 0xE850;
inline constexpr char32_t sparkle = 0xE65F;
inline constexpr char32_t palette = 0xE40A;
inline constexpr char32_t language = 0xE894;
inline constexpr char32_t wallpaper = 0xE1BC;
inline constexpr char32_t deleteForever = 0xE92B;
inline constexpr char32_t recordVoice = 0xE91F;
inline constexpr char32_t chat = 0xE0B7;
inline constexpr char32_t chevronRight = 0xE5CC;
inline constexpr char32_t check = 0xE5CA;
inline constexpr char32_t checkCircle = 0xE86C;
inline constexpr char32_t logout = 0xE9BA;
inline constexpr char32_t lightMode = 0xE518;
inline constexpr char32_t darkMode = 0xE51C;
// The same code point as devices, under a second name.
inline constexpr char32_t device = 0xE1B1;
inline constexpr char32_t visibility = 0xE8F4;
inline constexpr char32_t visibilityOff = 0xE8F5;
inline constexpr char32_t block = 0xE14B;
inline constexpr char32_t arrowBack = 0xE5C4;
}  // namespace glyphs

}  // namespace zorva::settings_metrics
