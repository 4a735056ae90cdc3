#pragma once

// Material Icons glyphs of the screens about people (contacts, requests, user search).
namespace zorva::MaterialIcons {

inline constexpr char32_t personAdd = 0xE7FE;
inline constexpr char32_t people = 0xE7FB;
inline constexpr char32_t searchOff = 0xEA76;
inline constexpr char32_t check = 0xE5CA;
inline constexpr char32_t chatBubble = 0xE0CA;
inline constexpr char32_t call = 0xE0B0;
inline constexpr char32_t sync = 0xE627;
inline constexpr char32_t refresh = 0xE5D5;
inline constexpr char32_t hourglassEmpty = 0xE88B;

}  // namespace zorva::MaterialIcons
