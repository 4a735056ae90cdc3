#pragma once

#include <QSize>

#include <chrono>

namespace zorva::WindowMetrics {

inline constexpr QSize kDefaultSize{1280, 800};
inline constexpr QSize kMinimumSize{800, 600};
// A saved left or top edge below this many logical pixels counts as off screen.
inline constexpr int kOffScreenThreshold = -100;
inline constexpr std::chrono::milliseconds kSaveDelay{500};
inline constexpr const char* kTitle = "Zorva ID";

}  // namespace zorva::WindowMetrics
