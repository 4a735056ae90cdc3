#pragma once

// Visual numbers of the verification screens.
namespace zorva::kyc_metrics {

inline constexpr int kPadding = 24;
inline constexpr int kSpacing = 16;
inline constexpr int kCloseSize = 36;
inline constexpr int kTitleSize = 20;
inline constexpr int kBodySize = 15;
inline constexpr int kMessageWidth = 520;

}  // namespace zorva::kyc_metrics
