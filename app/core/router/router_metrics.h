#pragma once

// Visual numbers of the router's own pages (placeholder, error page, missing web-form address).
namespace zorva::router_metrics {

inline constexpr int kPagePadding = 32;
inline constexpr int kSpacing = 12;
inline constexpr int kMaxTextWidth = 560;
inline constexpr int kMinTextWidth = 320;
inline constexpr int kTitleSize = 22;
inline constexpr int kBodySize = 14;
inline constexpr int kCaptionSize = 12;
inline constexpr int kButtonWidth = 240;

}  // namespace zorva::router_metrics
