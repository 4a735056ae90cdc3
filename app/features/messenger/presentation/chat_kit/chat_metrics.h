/*
 * Fixed sizes and timings for the chat room's composer, preview bars, header and sheets. Names
 * ending in Ms are milliseconds, while kFieldMinLines and kFieldMaxLines count lines of text.
 */
#pragma once

namespace zorva::ChatMetrics {

// The composer.
inline constexpr int kBarPaddingH = 8;
inline constexpr int kBarPaddingV = 6;
inline constexpr int kIconButton = 40;  // round glyph buttons of the bar and the header
// In a 40 px button this leaves 16 px, or 8 on each side when centred.
inline constexpr int kIconGlyph = 24;
inline constexpr int kFieldMinLines = 1;
inline constexpr int kFieldMaxLines = 5;
inline constexpr int kFieldFontPx = 15;
inline constexpr int kFieldPaddingV = 9;
inline constexpr int kSendButton = 40;
inline constexpr int kHoldFadeMs = 200;
inline constexpr int kLongPressMs = 500;
inline constexpr int kRecordingDot = 8;

// The bars above the composer.
inline constexpr int kPreviewAccent = 3;
inline constexpr int kPreviewTextPx = 12;
inline constexpr int kPreviewClose = 32;
inline constexpr int kPreviewCut = 60;

// The header.
inline constexpr int kAppBarHeight = 56;
inline constexpr int kHeaderAvatar = 38;
inline constexpr int kHeaderRing = 2;
inline constexpr int kHeaderTitlePx = 15;
inline constexpr int kHeaderSubPx = 12;
inline constexpr int kMenuIconPx = 18;
inline constexpr int kBannerHeight = 36;
inline constexpr int kBadgeIconPx = 18;

// Sheets.
inline constexpr int kSheetRadius = 20;
inline constexpr int kSheetRowHeight = 48;
inline constexpr int kEmojiCircle = 44;
// Leaves 20 px of the 44 px circle, 10 on each side when centred.
inline constexpr int kEmojiPx = 24;
inline constexpr int kListAvatar = 40;

}  // namespace zorva::ChatMetrics
