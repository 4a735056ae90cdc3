/*
 * Names the icon font's code points as compile-time constants, in the char32_t form that
 * GlyphButton takes. The values lie in Unicode's Private Use Area, where characters have no
 * standard meaning, so they show the intended icon only when drawn with the font they were picked
 * from. Changing that font means checking each value again.
 */
#pragma once

namespace zorva {

// Code points of the icon font glyphs the chat room's header, composer and sheets draw.
namespace ChatGlyphs {
inline constexpr char32_t attachFile = 0xE226;
inline constexpr char32_t mic = 0xE029;
inline constexpr char32_t videocam = 0xE04B;
inline constexpr char32_t stop = 0xE047;
inline constexpr char32_t send = 0xE163;
inline constexpr char32_t close = 0xE5CD;
inline constexpr char32_t edit = 0xE3C9;
inline constexpr char32_t reply = 0xE15E;
inline constexpr char32_t search = 0xE8B6;
inline constexpr char32_t moreVert = 0xE5D4;
inline constexpr char32_t volumeOff = 0xE04F;
inline constexpr char32_t volumeUp = 0xE050;
inline constexpr char32_t call = 0xE0B0;
inline constexpr char32_t arrowBack = 0xE5C4;
inline constexpr char32_t arrowUp = 0xE316;
inline constexpr char32_t arrowDown = 0xE313;
inline constexpr char32_t wifiOff = 0xE648;
inline constexpr char32_t phoneInTalk = 0xE61D;
inline constexpr char32_t bookmark = 0xE866;
inline constexpr char32_t sparkle = 0xE65F;
// The highest value here, still inside the area, which ends at U+F8FF.
inline constexpr char32_t radar = 0xF04E;
inline constexpr char32_t megaphone = 0xEF49;
inline constexpr char32_t group = 0xE7EF;
inline constexpr char32_t schedule = 0xE8B5;
inline constexpr char32_t copy = 0xE14D;
inline constexpr char32_t forward = 0xE154;
// The suffix is needed because delete alone is a C++ keyword and cannot name a constant.
inline constexpr char32_t deleteIcon = 0xE872;
inline constexpr char32_t refresh = 0xE5D5;
inline constexpr char32_t info = 0xE88F;
inline constexpr char32_t save = 0xE171;
inline constexpr char32_t cloud = 0xE2BD;
inline constexpr char32_t settings = 0xE8B8;
inline constexpr char32_t logout = 0xE9BA;
inline constexpr char32_t photoLibrary = 0xE413;
inline constexpr char32_t photoCamera = 0xE412;
inline constexpr char32_t file = 0xE24D;
inline constexpr char32_t person = 0xE7FD;
inline constexpr char32_t poll = 0xE801;
inline constexpr char32_t add = 0xE145;
inline constexpr char32_t notifications = 0xE7F4;
inline constexpr char32_t headset = 0xE310;
inline constexpr char32_t callEnd = 0xE0B1;
// U+E000 is the first code point of the Private Use Area, a valid glyph and not a marker for none.
inline constexpr char32_t error = 0xE000;
}  // namespace ChatGlyphs

}  // namespace zorva
