/*
 * Holds the fixed colours and the icon code points of the call screen as header constants. They
 * are inline, so every source file that includes this one shares a single object for each name.
 * The glyphs are bare char32_t values in Unicode's private use area, so they show as icons only
 * when drawn with the icon font.
 */
#pragma once

#include <QColor>

namespace zorva::call_colors {

// The fixed colours of the call screen (the theme has no red that stays red, nor an emerald).
inline const QColor red(0xEF, 0x44, 0x44);
// Written as one 0xAARRGGBB number, unlike its neighbours: this QColor constructor ignores the
// alpha byte, so the colour is opaque whatever stands in the top two digits.
inline const QColor emerald(0xFF10B981);
inline const QColor green(0x22, 0xC5, 0x5E);

}  // namespace zorva::call_colors

// Material Icons glyphs of the call screen.
namespace zorva::call_glyphs {

inline constexpr char32_t mic = 0xE029;
inline constexpr char32_t micOff = 0xE02B;
inline constexpr char32_t callEnd = 0xE0B1;
inline constexpr char32_t videocam = 0xE04B;
inline constexpr char32_t videocamOff = 0xE04C;
inline constexpr char32_t volumeUp = 0xE050;
inline constexpr char32_t phoneInTalk = 0xE61D;
inline constexpr char32_t bluetoothAudio = 0xE60F;
inline constexpr char32_t headphones = 0xE310;
inline constexpr char32_t translate = 0xE8E2;
inline constexpr char32_t robot = 0xF06C;
inline constexpr char32_t stopCircle = 0xEF71;
inline constexpr char32_t recordDot = 0xE061;
inline constexpr char32_t flipCamera = 0xEA37;
inline constexpr char32_t screenShare = 0xE0E2;
inline constexpr char32_t fullscreen = 0xE5D0;
inline constexpr char32_t fullscreenExit = 0xE5D1;
inline constexpr char32_t arrowBack = 0xE5C4;
inline constexpr char32_t arrowUp = 0xE316;
inline constexpr char32_t link = 0xE157;
inline constexpr char32_t personAdd = 0xE7FE;
inline constexpr char32_t person = 0xE7FD;
inline constexpr char32_t error = 0xE000;
inline constexpr char32_t check = 0xE5CA;
inline constexpr char32_t search = 0xE8B6;
inline constexpr char32_t language = 0xE894;
inline constexpr char32_t sparkle = 0xE65F;
inline constexpr char32_t call = 0xE0B0;

}  // namespace zorva::call_glyphs
