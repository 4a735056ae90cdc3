#pragma once

namespace zorva::notes_metrics {

inline constexpr int kContentMaxWidth = 760;
inline constexpr int kHeaderHeight = 56;
inline constexpr int kPagePadding = 16;
inline constexpr int kTitleFontSize = 20;

// A card of the list.
inline constexpr int kCardGap = 10;
inline constexpr int kCardRadius = 14;
inline constexpr int kCardPadding = 14;
inline constexpr int kAccentBarWidth = 4;
inline constexpr int kCardTitleFontSize = 16;
inline constexpr int kCardContentFontSize = 14;
inline constexpr int kCardDateFontSize = 12;
inline constexpr int kCardContentLines = 3;
inline constexpr int kIconBox = 28;
inline constexpr int kBadgeSize = 24;

// The floating add button.
inline constexpr int kFabSmall = 48;
inline constexpr int kFabLarge = 60;
inline constexpr int kFabMargin = 20;

// Glyphs of the icon font.
inline constexpr char32_t kDeleteGlyph = 0xE92E;    // delete_outline
inline constexpr char32_t kConflictGlyph = 0xE000;  // error
inline constexpr char32_t kSyncGlyph = 0xE627;      // sync
inline constexpr char32_t kHeadsetGlyph = 0xE311;   // headset_mic
inline constexpr char32_t kAddGlyph = 0xE145;       // add
inline constexpr char32_t kWarningGlyph = 0xE002;   // warning
inline constexpr char32_t kEmptyGlyph = 0xF1FC;     // sticky_note_2
inline constexpr char32_t kMicGlyph = 0xE029;       // mic
inline constexpr char32_t kStopGlyph = 0xE047;      // stop
inline constexpr char32_t kHearingGlyph = 0xE023;   // hearing
inline constexpr char32_t kSpeakerGlyph = 0xE050;   // volume_up
inline constexpr char32_t kSearchGlyph = 0xE8B6;    // search
inline constexpr char32_t kSearchOffGlyph = 0xEA76;  // search_off
inline constexpr char32_t kClearGlyph = 0xE5CD;      // close
inline constexpr char32_t kSessionGlyph = 0xE629;    // sync_problem

// The dictation strip under the title.
inline constexpr int kStripIconSize = 18;
inline constexpr int kFabGap = 12;

}  // namespace zorva::notes_metrics
