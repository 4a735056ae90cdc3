#pragma once

// Visual numbers of the messenger home and its rows, shared by size hints and painting.
namespace zorva::conversations_metrics {

inline constexpr int kAppBarHeight = 56;
inline constexpr int kSearchFieldHeight = 38;
inline constexpr int kSearchRadius = 19;
inline constexpr int kChipHeight = 32;
inline constexpr int kChipRadius = 20;
inline constexpr int kChipSpacing = 8;
inline constexpr int kChipAnimationMs = 200;
inline constexpr int kHeaderPadding = 12;
inline constexpr int kHeaderSpacing = 8;
inline constexpr int kHeaderBottomPadding = 10;
// The floating part: the app bar and the search field under it.
inline constexpr int kFloatingHeaderHeight = kAppBarHeight + kHeaderSpacing + kSearchFieldHeight + kHeaderBottomPadding;
inline constexpr int kChipsTopPadding = 2;
inline constexpr int kChipsBottomPadding = 8;
inline constexpr int kChipsRowHeight = kChipsTopPadding + kChipHeight + kChipsBottomPadding;
// How long the floating header takes to snap in or out.
inline constexpr int kHeaderSnapMs = 200;
inline constexpr int kMaxContentWidth = 760;

inline constexpr int kRowHeight = 68;
inline constexpr int kDenseRowHeight = 60;
inline constexpr int kRequestRowHeight = 68;
inline constexpr int kSearchHeaderHeight = 36;
inline constexpr int kSearchResultHeight = 64;
inline constexpr int kRowHPadding = 12;
inline constexpr int kRowRadius = 12;
inline constexpr int kRowHMargin = 6;

inline constexpr int kAvatar = 40;
inline constexpr int kRing = 2;
inline constexpr int kRingGap = 2;
inline constexpr int kAvatarBox = kAvatar + 2 * (kRing + kRingGap);
inline constexpr int kAvatarTextGap = 12;
inline constexpr double kGlowBlur = 8;

inline constexpr int kTitlePx = 15;
inline constexpr int kPreviewPx = 13;
inline constexpr int kTimePx = 12;
inline constexpr int kBadgePx = 12;
// A one-line text is elided from at most this many characters: more than the widest row holds.
inline constexpr int kElideMaxChars = 2000;
inline constexpr int kBadgeHeight = 20;
inline constexpr int kBadgeRadius = 10;
inline constexpr int kBadgeMinWidth = 20;
inline constexpr int kMarkPx = 14;
inline constexpr int kTrailingMinHeight = 44;
inline constexpr int kPulsePeriodMs = 1400;
// A pulse steps about eight times a second through this many strengths between none and full (a
// soft glow needs no more), each drawn once.
inline constexpr int kPulseFrameMs = 125;
inline constexpr int kPulseSteps = 6;
// The pulse draws the eye for a few cycles once the home is shown or new messages come in, then
// rests with the pills drawn plain: a home left open costs nothing.
inline constexpr int kPulseRestMs = 4 * 2 * kPulsePeriodMs;

inline constexpr int kRequestButton = 32;
inline constexpr int kRequestButtonGap = 8;

inline constexpr int kFabSize = 56;
inline constexpr int kFabMargin = 20;

// A swipe completes past this share of the row's width.
inline constexpr double kSwipeThreshold = 0.28;
inline constexpr int kSwipeStartDistance = 10;
inline constexpr int kSwipeSpringMs = 220;
inline constexpr int kLongPressMs = 500;

}  // namespace zorva::conversations_metrics
