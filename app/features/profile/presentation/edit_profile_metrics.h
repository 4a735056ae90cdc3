#pragma once

// The numbers of the edit-profile screen and its country picker, shared by layout and painting.
namespace zorva::edit_profile_metrics {

inline constexpr int kHeaderHeight = 64;
inline constexpr int kHeaderButton = 40;
inline constexpr int kContentMaxWidth = 560;
inline constexpr int kPagePadding = 16;
inline constexpr int kFieldSpacing = 16;
inline constexpr int kLockSize = 16;
inline constexpr int kStatusMaxLength = 70;
inline constexpr int kSectionTopGap = 8;

// The country picker: a sheet that opens at 70 % of the window.
inline constexpr double kSheetInitial = 0.7;
inline constexpr double kSheetMin = 0.4;
inline constexpr double kSheetMax = 0.9;
inline constexpr int kCountryRowHeight = 48;
inline constexpr int kCountryRowPadding = 20;
inline constexpr int kCheckSize = 20;

// Material Icons glyphs of the form.
inline constexpr char32_t kCalendarGlyph = 0xE935;  // calendar_today
inline constexpr char32_t kPhoneGlyph = 0xE0CD;     // phone
inline constexpr char32_t kMoodGlyph = 0xE7F2;      // mood
inline constexpr char32_t kFlagGlyph = 0xE153;      // flag
inline constexpr char32_t kDropDownGlyph = 0xE5C5;  // arrow_drop_down
inline constexpr char32_t kCheckGlyph = 0xE5CA;     // check

}  // namespace zorva::edit_profile_metrics
