#pragma once

namespace zorva::voice_call_metrics {

// The call screen's and its dialogs' visual numbers.
inline constexpr int kDialogWidth = 360;
inline constexpr int kDialogPadding = 24;
inline constexpr int kDialogSpacing = 10;
inline constexpr int kCreatorAvatarRadius = 36;
inline constexpr int kColumnWidth = 320;
inline constexpr int kSpacing = 12;

// The line switcher's strip and chips.
inline constexpr int kStripHeight = 48;
inline constexpr int kStripPadding = 8;
inline constexpr int kChipHeight = 32;
inline constexpr int kChipPadding = 12;
inline constexpr int kChipGap = 8;
inline constexpr int kChipDot = 8;
inline constexpr int kChipBorder = 1;
inline constexpr int kChipShownBorder = 2;
inline constexpr int kChipAnimationMs = 200;
inline constexpr int kChipLabelChars = 8;

// The call layout.
inline constexpr int kAvatarGap = 24;
inline constexpr int kAvatarGapLandscape = 16;
inline constexpr int kAvatarRowGapLandscape = 12;
inline constexpr int kTileRadius = 12;
inline constexpr int kSpeakingBorder = 3;
inline constexpr int kGridGap = 4;
// The least width of a video cell: below it, the grid scrolls rather than shrinking its cells.
inline constexpr int kGridLeastCell = 120;
inline constexpr int kShareStripPadding = 4;
inline constexpr int kShareStripHeight = 110;
inline constexpr int kShareStripWidth = 100;
inline constexpr int kStripTileExtent = 90;
inline constexpr int kStripTileMargin = 3;
inline constexpr int kStripTileRadius = 10;
inline constexpr int kOutgoingAvatarRadius = 48;
inline constexpr int kPanelSideMargin = 16;
inline constexpr int kPanelBottomMargin = 16;
inline constexpr int kPanelBottomMarginLandscape = 4;
inline constexpr int kPanelAnimationMs = 240;
inline constexpr int kPillBottomGap = 12;
inline constexpr int kMinimizeInset = 8;
inline constexpr int kStatusStripHeight = 40;
inline constexpr int kTopBarHeight = 52;
inline constexpr double kReconnectingDim = 0.54;
inline constexpr int kHandleFlingSpeed = 100;  // logical pixels per second
inline constexpr int kPanelFlingSpeed = 200;

}  // namespace zorva::voice_call_metrics
