#pragma once

// Sizes of the session and device screens, shared by layout and painting.
namespace zorva::sessions_metrics {

inline constexpr int kContentMaxWidth = 680;
inline constexpr int kPagePadding = 24;
inline constexpr int kHeaderHeight = 64;
inline constexpr int kHeaderButton = 40;
// Room beside the centred column for the header's back and action buttons.
inline constexpr int kHeaderSideRoom = 52;
inline constexpr int kSectionGap = 24;
inline constexpr int kCardGap = 10;

inline constexpr int kCardRadius = 16;
inline constexpr int kCardPaddingX = 16;
inline constexpr int kCardPaddingY = 14;
inline constexpr int kCardHeight = 88;
inline constexpr int kIconTile = 48;
inline constexpr int kIconTileRadius = 14;
inline constexpr int kIconGlyph = 26;
inline constexpr int kLineIcon = 15;
inline constexpr int kTextGap = 14;
inline constexpr int kEndButton = 40;

inline constexpr int kBadgeHeight = 22;
inline constexpr int kBadgeDot = 7;

inline constexpr int kSheetMaxWidth = 460;
inline constexpr int kSheetIcon = 48;

// Material Icons glyphs the screens share.
inline constexpr char32_t kRefreshGlyph = 0xE5D5;
inline constexpr char32_t kLogoutGlyph = 0xE9BA;

}  // namespace zorva::sessions_metrics
