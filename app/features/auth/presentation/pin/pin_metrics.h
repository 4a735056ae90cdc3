#pragma once

// Sizes of the PIN keypad and dots, shared by their size hints and their painting.
namespace zorva::pin_metrics {

inline constexpr int kLength = 4;           // digits of a PIN
inline constexpr int kKeySize = 72;         // every key is a 72 x 72 circle
inline constexpr int kRowSpacing = 16;      // between the keypad's rows
inline constexpr int kDigitPixelSize = 28;  // digit text, medium weight
inline constexpr int kKeyIconSize = 28;     // backspace and fingerprint glyphs
inline constexpr int kDotSize = 16;
inline constexpr int kDotMargin = 8;            // on each side of a dot
inline constexpr int kDotBorder = 2;            // border of an empty dot
inline constexpr int kCompletionDelayMs = 200;  // after the fourth digit, before the check

}  // namespace zorva::pin_metrics
