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

}  // namespace zorva::voice_call_metrics
