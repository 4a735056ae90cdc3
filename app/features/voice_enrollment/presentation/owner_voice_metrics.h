#pragma once

#include <chrono>

// The owner-voice row and the recording sheet: sizes shared by layout, sizeHint and paint, and the
// recording's fixed numbers.
namespace zorva::owner_voice_metrics {

inline constexpr char32_t kVoiceGlyph = 0xE91F;    // record_voice_over
inline constexpr char32_t kMicGlyph = 0xE029;      // mic
inline constexpr char32_t kDeleteGlyph = 0xE872;   // delete
inline constexpr char32_t kChevronGlyph = 0xE5CC;  // chevron_right

// The row matches the hub's other rows: a tinted icon square, then the texts.
inline constexpr int kRowPaddingX = 14;
inline constexpr int kRowPaddingY = 12;
inline constexpr int kRowIcon = 34;
inline constexpr int kRowIconRadius = 9;
inline constexpr int kRowIconGlyph = 20;
inline constexpr double kRowIconTint = 0.15;
inline constexpr int kRowTextGap = 14;
inline constexpr int kRowLineGap = 3;
inline constexpr int kRowTitlePx = 15;
inline constexpr int kRowSubtitlePx = 13;
inline constexpr int kRowEndButton = 40;
inline constexpr int kRowChevron = 22;

inline constexpr int kSheetPadding = 24;
inline constexpr int kSheetGap = 16;
inline constexpr int kSheetTitlePx = 22;
inline constexpr int kSheetTextPx = 15;
inline constexpr int kMicButton = 96;
inline constexpr int kMicGlyphPx = 48;
inline constexpr int kRecordingGlyphPx = 72;
inline constexpr int kSpinner = 40;
inline constexpr int kStateBlockHeight = 120;

// The sample: 16,000 Hz, one channel; 20 s counted in one-second ticks, stopped on the 21st.
inline constexpr int kSampleRate = 16000;
inline constexpr int kChannels = 1;
inline constexpr int kRecordingSeconds = 20;
inline constexpr std::chrono::milliseconds kTick{1000};

}  // namespace zorva::owner_voice_metrics
