#pragma once

namespace zorva::billing_metrics {

// The numbers of the wallet's pages, shared by their layouts, painters and size hints.

inline constexpr int kAppBarHeight = 64;
inline constexpr int kAppBarButton = 40;
inline constexpr int kContentMaxWidth = 720;
inline constexpr int kPagePadding = 16;
inline constexpr int kSectionGap = 20;

// Section header: a short vertical accent bar before the caption.
inline constexpr int kAccentBarWidth = 4;
inline constexpr int kAccentBarHeight = 18;

// A transaction line: the arrow tile, then title and subtitle, then the amount.
inline constexpr int kTxLineHeight = 64;
inline constexpr int kTxTile = 36;
inline constexpr int kTxTileRadius = 10;  // the wallet's rounded tiles; the operations list's are round
inline constexpr int kTxArrowSize = 20;
inline constexpr int kTxGap = 12;
inline constexpr int kTxSidePadding = 16;
inline constexpr int kTxTitleSize = 15;
inline constexpr int kTxSubtitleSize = 12;
inline constexpr int kTxAmountSize = 15;

inline constexpr int kBalanceTextSize = 32;
inline constexpr int kBalanceIcon = 40;
inline constexpr int kBadgeRadius = 8;
inline constexpr int kSwitchRowHeight = 64;

// The insufficient-funds sheet.
inline constexpr int kSheetIconCircle = 72;
inline constexpr int kSheetIcon = 36;
inline constexpr int kSheetBoxRadius = 12;

// The share of the page's height that the loading and the error or empty views take.
inline constexpr double kLoadingAreaShare = 0.7;
inline constexpr double kMessageAreaShare = 0.6;

// Material Icons code points the wallet draws.
inline constexpr char32_t kWalletGlyph = 0xE850;   // account_balance_wallet
inline constexpr char32_t kCreditGlyph = 0xE0B5;   // call_received: down and to the left
inline constexpr char32_t kDebitGlyph = 0xE0B2;    // call_made: up and to the right
inline constexpr char32_t kErrorGlyph = 0xE001;    // error_outline
inline constexpr char32_t kReceiptGlyph = 0xE8B0;  // receipt

}  // namespace zorva::billing_metrics
