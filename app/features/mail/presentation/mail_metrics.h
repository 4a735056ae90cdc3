#pragma once

namespace zorva::mail_metrics {

// The glyphs of the mail screens (Material Icons code points).
inline constexpr char32_t kInboxGlyph = 0xE156;
inline constexpr char32_t kSentGlyph = 0xE163;
inline constexpr char32_t kDraftsGlyph = 0xE151;
inline constexpr char32_t kJunkGlyph = 0xE160;
inline constexpr char32_t kTrashGlyph = 0xE872;
inline constexpr char32_t kFolderGlyph = 0xE2C7;
inline constexpr char32_t kKeyGlyph = 0xE0DA;
inline constexpr char32_t kPencilGlyph = 0xE3C9;
inline constexpr char32_t kClipGlyph = 0xE226;
inline constexpr char32_t kCloudOffGlyph = 0xE2C1;
inline constexpr char32_t kReplyGlyph = 0xE15E;
inline constexpr char32_t kMoveGlyph = 0xE168;
inline constexpr char32_t kUnreadGlyph = 0xE159;
inline constexpr char32_t kDeleteGlyph = 0xE872;
inline constexpr char32_t kAttachmentGlyph = 0xE2BC;
inline constexpr char32_t kAddGlyph = 0xE145;
inline constexpr char32_t kCopyGlyph = 0xE14D;
inline constexpr char32_t kAtGlyph = 0xE0E6;
inline constexpr char32_t kSendGlyph = 0xE163;
inline constexpr char32_t kCloseGlyph = 0xE5CD;

// The bar at the top of every mail screen.
inline constexpr int kBarHeight = 60;
inline constexpr int kBarButton = 40;
inline constexpr int kBarTitleSize = 18;
inline constexpr int kBarSubtitleSize = 12;

// The message rows.
inline constexpr int kRowHeight = 76;
inline constexpr int kRowPadding = 16;
inline constexpr int kAvatar = 40;
inline constexpr int kAvatarGap = 14;
inline constexpr int kFromSize = 15;
inline constexpr int kSubjectSize = 14;
inline constexpr int kSmallSize = 12;
inline constexpr int kTrailingWidth = 56;
inline constexpr int kLoadingRowHeight = 48;

// Folder chips and attachment chips.
inline constexpr int kChipHeight = 32;
inline constexpr int kChipRadius = 16;
inline constexpr int kChipPadding = 14;
inline constexpr int kChipGap = 8;
inline constexpr int kChipMaxText = 220;
inline constexpr int kChipBarPadding = 12;

// Pages and cards.
inline constexpr int kPagePadding = 16;
inline constexpr int kContentMaxWidth = 760;
inline constexpr int kFab = 56;
inline constexpr int kFabMargin = 24;
// The line under a long body that offers the rest.
inline constexpr int kBodyFooterPadding = 10;
inline constexpr int kBodyFooterGap = 12;
// The list asks for the next page when less than this remains below the visible part.
inline constexpr int kLoadMoreDistance = 200;

}  // namespace zorva::mail_metrics
