/*
 * Gives each icon a char32_t constant, so that callers name a glyph instead of a number. The
 * values lie in Unicode's private use area, which has no standard meaning: text holding them shows
 * the icon only when drawn with the font named below.
 */
#pragma once

// Icon glyphs of the profile, shared media and share target (the Material Icons font).
namespace zorva::peer_glyphs {

inline constexpr char32_t arrowBack = 0xE5C4;
inline constexpr char32_t share = 0xE80D;
inline constexpr char32_t moreVert = 0xE5D4;
inline constexpr char32_t edit = 0xE3C9;
inline constexpr char32_t block = 0xE14B;
inline constexpr char32_t lockOpen = 0xE898;
inline constexpr char32_t cancel = 0xE5C9;
// The highest value here; all of them stay below 0x10000, so a glyph takes one UTF-16 unit in a
// QString.
inline constexpr char32_t personRemove = 0xEF66;
inline constexpr char32_t personAdd = 0xE7FE;
inline constexpr char32_t chatBubble = 0xE0CA;
inline constexpr char32_t call = 0xE0B0;
inline constexpr char32_t check = 0xE5CA;
inline constexpr char32_t close = 0xE5CD;
inline constexpr char32_t hourglassEmpty = 0xE88B;
inline constexpr char32_t contentCopy = 0xE14D;
inline constexpr char32_t errorOutline = 0xE001;
inline constexpr char32_t link = 0xE157;
inline constexpr char32_t linkOff = 0xE16F;
inline constexpr char32_t folderOpen = 0xE2C8;
inline constexpr char32_t photoLibrary = 0xE413;
inline constexpr char32_t playArrow = 0xE037;
inline constexpr char32_t pause = 0xE034;
inline constexpr char32_t summary = 0xE873;
inline constexpr char32_t brokenImage = 0xE3AD;
inline constexpr char32_t videocam = 0xE04B;
inline constexpr char32_t attachFile = 0xE226;
inline constexpr char32_t send = 0xE163;

}  // namespace zorva::peer_glyphs
