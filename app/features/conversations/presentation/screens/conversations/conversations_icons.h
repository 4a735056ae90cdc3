/*
 * Names the glyphs of the icon font as char32_t constants, so that painting code can pass them to
 * paintIcon and to icon buttons by name instead of by number.
 */
#pragma once

// Icon-font code points of the messenger home.
namespace zorva::conversations_icons {

inline constexpr char32_t pin = 0xF10D;
// Has the same code point as pin, so the choice between the two names does not change the glyph.
inline constexpr char32_t pinOutlined = 0xF10D;
inline constexpr char32_t volumeOff = 0xE04F;
inline constexpr char32_t phoneMissed = 0xE61C;
inline constexpr char32_t archive = 0xE149;
inline constexpr char32_t unarchive = 0xE169;
inline constexpr char32_t sparkle = 0xE65F;
inline constexpr char32_t radar = 0xF04E;
inline constexpr char32_t bookmark = 0xE866;
inline constexpr char32_t group = 0xE7EF;
inline constexpr char32_t groupAdd = 0xE7F0;
inline constexpr char32_t check = 0xE5CA;
inline constexpr char32_t close = 0xE5CD;
inline constexpr char32_t chatBubble = 0xE0CB;
inline constexpr char32_t message = 0xE0C9;
inline constexpr char32_t search = 0xE8B6;
inline constexpr char32_t personAdd = 0xE7FE;
inline constexpr char32_t edit = 0xE3C9;
// Carries a suffix because delete is a C++ keyword and cannot name a constant.
inline constexpr char32_t deleteIcon = 0xE872;
inline constexpr char32_t megaphone = 0xEF49;
inline constexpr char32_t compass = 0xE87A;
inline constexpr char32_t atSign = 0xE0E6;
inline constexpr char32_t wallet = 0xE850;

}  // namespace zorva::conversations_icons
