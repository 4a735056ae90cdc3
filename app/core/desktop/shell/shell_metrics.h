#pragma once

#include <QColor>
#include <QSize>

#include <chrono>

namespace zorva::ShellMetrics {

// Title bar
inline constexpr int kTitleBarHeight = 44;
inline constexpr int kTitleLeadingGap = 12;
inline constexpr int kTitleWeight = 500;
// Window controls
inline constexpr QSize kControlSize{46, 38};
inline constexpr int kControlIconSize = 14;
inline constexpr QColor kCloseHover{0xE8, 0x11, 0x23};
// Activity bar
inline constexpr int kActivityBarWidth = 64;
inline constexpr int kActivityTopGap = 12;
inline constexpr int kActivityCell = 64;
inline constexpr int kActivityIconSize = 28;
inline constexpr int kActivityIconInset = 8;  // the icon's box leaves this much on every side
inline constexpr int kActivityHoverRadius = 8;
inline constexpr int kSelectionBarWidth = 3;
inline constexpr int kSelectionBarInset = 12;  // from the cell's top and bottom
inline constexpr int kSelectionBarRadius = 2;
inline constexpr std::chrono::milliseconds kTooltipDelay{500};
inline constexpr int kActivityScrollBarWidth = 6;
// Server status line
inline constexpr int kStatusLineHeight = 28;
inline constexpr std::chrono::milliseconds kBackAgainShownFor{4000};
// Outlined icons are drawn on a 24-unit grid with this stroke.
inline constexpr double kIconGrid = 24;
inline constexpr double kIconStroke = 1.7;

}  // namespace zorva::ShellMetrics
