#pragma once

// Sizes and glyphs of the active-call banner and the group-call page.
namespace zorva::group_call_metrics {

inline constexpr int kBannerHeight = 64;
inline constexpr int kBannerPaddingH = 16;
inline constexpr int kBannerGap = 12;
inline constexpr int kBannerIconSize = 24;
inline constexpr qreal kBannerTitleSize = 12;     // small body
inline constexpr qreal kBannerSummarySize = 16;   // large body
inline constexpr int kBannerSummaryWeight = 600;  // semi-bold
inline constexpr qreal kBannerTitleOpacity = 0.85;

inline constexpr int kPageMaxWidth = 560;
inline constexpr int kPageMargin = 24;
inline constexpr int kPageSpacing = 16;
inline constexpr int kCardRadius = 16;
inline constexpr int kCardPadding = 16;
inline constexpr int kInviteRowHeight = 48;
inline constexpr int kAvatarSize = 36;
inline constexpr int kStatusIconSize = 22;

// Material Icons code points.
inline constexpr char32_t kGroupGlyph = 0xE7EF;
inline constexpr char32_t kArrowForwardGlyph = 0xE5C8;
inline constexpr char32_t kCloseGlyph = 0xE5CD;
inline constexpr char32_t kCallingGlyph = 0xE61D;   // phone_in_talk
inline constexpr char32_t kJoinedGlyph = 0xE86C;    // check_circle
inline constexpr char32_t kDeclinedGlyph = 0xE0B1;  // call_end
inline constexpr char32_t kTimeoutGlyph = 0xE8B5;   // schedule
inline constexpr char32_t kLeftGlyph = 0xE9BA;      // logout

}  // namespace zorva::group_call_metrics
