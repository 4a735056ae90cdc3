#pragma once

namespace zorva::PollMetrics {

// The creation sheet.
inline constexpr int kSheetPadding = 16;
inline constexpr int kAddButtonHeight = 40;

// The live view.
inline constexpr int kOptionHeight = 34;
inline constexpr int kOptionRadius = 8;
inline constexpr double kMineBorder = 1.5;
inline constexpr int kRowSpacing = 6;
inline constexpr int kSpinner = 18;

}  // namespace zorva::PollMetrics
