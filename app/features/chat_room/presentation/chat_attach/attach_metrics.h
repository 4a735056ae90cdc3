#pragma once

namespace zorva::AttachMetrics {

// The attach menu.
inline constexpr int kMenuItemCircle = 56;
inline constexpr int kMenuItemGlyph = 26;
inline constexpr int kMenuLabelPx = 12;
inline constexpr int kMenuPaddingV = 16;

// The pending strip.
inline constexpr int kTile = 72;
inline constexpr int kTileRadius = 10;
inline constexpr int kTileSpacing = 8;
inline constexpr int kBadge = 20;
inline constexpr int kStripPadding = 10;
inline constexpr int kStripHeaderPx = 13;
inline constexpr int kTileNamePx = 10;

// The preparing and upload rows.
inline constexpr int kRowPaddingH = 14;
inline constexpr int kRowPaddingV = 8;
inline constexpr int kProgressHeight = 3;
inline constexpr int kSpinner = 16;

// The contact picker.
inline constexpr int kPickerAvatar = 40;
inline constexpr int kPickerRowHeight = 56;

}  // namespace zorva::AttachMetrics
