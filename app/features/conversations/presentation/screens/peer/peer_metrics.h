/*
 * Keeps layout numbers as compile-time integers: sides, radii, gaps, paddings and font sizes. The
 * header holds no logic and includes nothing, so a changed value reaches the users of its name
 * with the next build and needs no other edit here.
 */
#pragma once

// Visual numbers of another user's profile, its shared media and the share target.
namespace zorva::peer_metrics {

inline constexpr int kAppBarHeight = 56;
inline constexpr int kContentMaxWidth = 720;
inline constexpr int kPagePadding = 24;

inline constexpr int kAvatarDiameter = 112;
inline constexpr int kAvatarRing = 3;
inline constexpr int kAvatarInitialPx = 40;
inline constexpr int kNamePx = 22;
inline constexpr int kPencilPx = 18;
inline constexpr int kUsernamePx = 15;
inline constexpr int kPresencePx = 13;
inline constexpr int kErrorIconPx = 48;

inline constexpr int kActionHeight = 48;
inline constexpr int kActionRadius = 12;
inline constexpr int kActionGap = 12;
inline constexpr int kBannerRadius = 12;
inline constexpr int kBannerPadding = 14;

inline constexpr int kSheetRowHeight = 56;

// Shared media.
inline constexpr int kGridColumns = 3;
// A row of three columns has two inner gaps, 4 in all.
inline constexpr int kGridGap = 2;
inline constexpr int kInlineCellRadius = 8;
inline constexpr int kRowHeight = 64;
inline constexpr int kCompactRowHeight = 44;
// If centred in its row, a badge leaves 10 above and below (64 - 44 = 20), the compact one 6 (44 -
// 32 = 12).
inline constexpr int kBadgeSide = 44;
inline constexpr int kCompactBadgeSide = 32;
inline constexpr int kBadgeRadius = 8;
inline constexpr int kEmptyIconPx = 64;
inline constexpr int kPlayMarkDiameter = 36;
inline constexpr int kPagingMargin = 200;  // further pages load this close to the end
inline constexpr int kInlineTallHeight = 260;
inline constexpr int kInlineShortHeight = 80;
inline constexpr int kRecordingRowHeight = 64;
inline constexpr int kSummaryPx = 15;

// Share target.
inline constexpr int kPreviewSide = 48;
inline constexpr int kPreviewRadius = 10;
inline constexpr int kRecipientRowHeight = 64;
inline constexpr int kRecipientAvatar = 44;
inline constexpr int kTopicEmojiPx = 26;

}  // namespace zorva::peer_metrics
