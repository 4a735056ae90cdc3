/*
 * Names code points of the Unicode private use area (U+E000 to U+F8FF), so a widget can pass an
 * icon as a plain char32_t; such a code point shows a picture only in a font that maps it.
 */
#pragma once

// The icon-font glyphs of the profile screens.
namespace zorva::profile_icons {

inline constexpr char32_t kShare = 0xE80D;
inline constexpr char32_t kQrScanner = 0xF206;
inline constexpr char32_t kCamera = 0xE3B0;
inline constexpr char32_t kGallery = 0xE413;
inline constexpr char32_t kMail = 0xE0E1;
inline constexpr char32_t kEdit = 0xE3C9;
inline constexpr char32_t kAt = 0xE0E6;
inline constexpr char32_t kPhone = 0xE0CD;
inline constexpr char32_t kPublic = 0xE80B;
inline constexpr char32_t kCake = 0xE7E9;
inline constexpr char32_t kError = 0xE001;
inline constexpr char32_t kPerson = 0xE7FD;
inline constexpr char32_t kAboutMe = 0xE873;
inline constexpr char32_t kNotes = 0xE8D2;
inline constexpr char32_t kTwin = 0xF06C;

}  // namespace zorva::profile_icons
