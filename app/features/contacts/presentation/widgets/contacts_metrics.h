/*
 * Sizes shared by the contacts rows and the screen around them, kept together because several of
 * them have to add up within one row.
 */
#pragma once

namespace zorva::contacts_metrics {

// One row of the contacts list.
inline constexpr int kRowHeight = 72;
inline constexpr int kRowPaddingH = 16;
// A radius: the avatar is 44 across, which leaves 14 above and below in a row of 72.
inline constexpr int kAvatarRadius = 22;
inline constexpr int kRingWidth = 2;
inline constexpr int kAvatarGap = 14;
inline constexpr int kTitleSize = 15;
inline constexpr int kSubtitleSize = 13;
inline constexpr int kTitleGap = 3;
inline constexpr int kSyncMarkSize = 14;
inline constexpr int kButtonSize = 36;
inline constexpr int kButtonGap = 8;
inline constexpr int kButtonIconSize = 20;
inline constexpr int kHoverRadius = 12;
// The screen around the list.
inline constexpr int kHeaderHeight = 56;
inline constexpr int kTitleFontSize = 20;
inline constexpr int kSearchHeight = 40;
inline constexpr int kSearchRadius = 12;
inline constexpr int kPagePadding = 16;
inline constexpr int kContentMaxWidth = 760;

}  // namespace zorva::contacts_metrics
