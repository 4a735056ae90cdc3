/*
 * Holds the compile-time numbers that the assistant's views draw and time themselves with: icon
 * code points, voice view sizes and animation intervals, thread geometry and input bar limits.
 * Nothing here runs or keeps state. The constants are inline constexpr, so the header can be
 * included from many sources without duplicate definitions, and a changed value reaches them only
 * when they are rebuilt.
 */
#pragma once

namespace zorva::assistant_metrics {

// Glyphs of the Material icon font.
inline constexpr char32_t kAttachGlyph = 0xE226;      // attach_file
inline constexpr char32_t kSendGlyph = 0xE163;        // send
inline constexpr char32_t kRefreshGlyph = 0xE5D5;     // refresh
inline constexpr char32_t kPhoneGlyph = 0xE0CD;       // phone
inline constexpr char32_t kMicGlyph = 0xE029;         // mic
inline constexpr char32_t kMicOffGlyph = 0xE02B;      // mic_off
inline constexpr char32_t kSpeakerOnGlyph = 0xE050;   // volume_up
inline constexpr char32_t kSpeakerOffGlyph = 0xE04F;  // volume_off
inline constexpr char32_t kErrorGlyph = 0xE001;       // error_outline
inline constexpr char32_t kChevronGlyph = 0xE5CC;     // chevron_right
inline constexpr char32_t kFileGlyph = 0xE24D;        // insert_drive_file
inline constexpr char32_t kChatGlyph = 0xE0CB;        // chat_bubble_outline
inline constexpr char32_t kEventGlyph = 0xE878;       // event
inline constexpr char32_t kInsightsGlyph = 0xF092;    // insights
inline constexpr char32_t kPersonAddGlyph = 0xE7FE;   // person_add
inline constexpr char32_t kCampaignGlyph = 0xEF49;    // campaign
inline constexpr char32_t kLinkGlyph = 0xE157;        // link
inline constexpr char32_t kCheckGlyph = 0xE5CA;       // check

// The voice views.
inline constexpr int kIdleIcon = 120;
inline constexpr int kConnectingRing = 72;
inline constexpr int kOrb = 88;
inline constexpr int kOrbCore = 56;
inline constexpr int kCallButton = 56;
// 25.2 is 45% of the 56 of kCallButton (56 * 0.45). The ratio is not computed, so resizing the
// button leaves this value as it is. It is a double because of the fraction.
inline constexpr double kCallButtonIcon = 25.2;
inline constexpr int kCallButtonLabelPt = 11;
inline constexpr double kPulseScale = 1.18;
inline constexpr int kPulseMs = 1400;
inline constexpr int kOrbitMs = 1000;
// Frame intervals of the voice views' animations, and when they rest.
inline constexpr int kPulseFrameMs = 50;
// 33 ms gives about 30 frames a second, and the 66 below about 15.
inline constexpr int kLivelyFrameMs = 33;
inline constexpr int kQuietFrameMs = 66;
inline constexpr int kOrbRestMs = 4000;
inline constexpr int kRestingBreaths = 2;

// The thread.
inline constexpr double kBubbleMaxFraction = 0.82;
inline constexpr double kTranscriptBubbleFraction = 0.75;
inline constexpr int kBubbleRadius = 16;
inline constexpr int kBubbleTail = 4;
inline constexpr int kBubblePadH = 12;
inline constexpr int kBubblePadV = 8;
inline constexpr int kRowGap = 6;
inline constexpr int kFeedMargin = 12;
// Must stay at or below kFileCardMax for the two to form a valid range.
inline constexpr int kFileCardMin = 160;
inline constexpr int kFileCardMax = 240;
inline constexpr int kFileCardHeight = 52;
inline constexpr int kActionBubbleHeight = 44;
inline constexpr int kTimeHeight = 14;
inline constexpr int kPartGap = 6;
inline constexpr double kPendingOpacity = 0.55;
inline constexpr int kTypingRowHeight = 40;

// The input bar.
inline constexpr int kInputMaxLines = 5;
inline constexpr int kInputTextMargin = 4;
inline constexpr int kInputButton = 40;
inline constexpr int kDraftDelayMs = 500;

}  // namespace zorva::assistant_metrics
