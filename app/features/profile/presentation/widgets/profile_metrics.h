#pragma once

#include <QtGlobal>

// Visual numbers of the profile screens, shared by layout and paint.
namespace zorva::profile_metrics {

// The QR code: its side, the white margin inside it and the mark in its middle.
inline constexpr int kQrSide = 180;
inline constexpr int kQrMargin = 10;
inline constexpr int kQrLogoSide = 44;
// The white plate the code sits on, inside its gradient frame.
inline constexpr int kQrPlatePadding = 8;
inline constexpr int kQrFrameWidth = 3;
inline constexpr qreal kQrPlateRadius = 16;

inline constexpr int kAvatarSide = 72;
inline constexpr qreal kAvatarRingWidth = 2.5;
inline constexpr int kAvatarGlowRoom = 12;
inline constexpr int kAvatarBadgeSide = 24;
inline constexpr int kAvatarInitialsSize = 22;

inline constexpr int kPagePadding = 16;
inline constexpr int kSectionSpacing = 16;
inline constexpr int kContentMaxWidth = 640;
inline constexpr int kBadgeRadius = 20;
inline constexpr int kBadgePulseMs = 1400;
inline constexpr int kNavIconTile = 40;

// The scanner page's viewfinder.
inline constexpr int kScanFrameSide = 240;
inline constexpr qreal kScanFrameRadius = 16;
inline constexpr qreal kScanFrameOpacity = 0.7;
inline constexpr int kScanHintBottom = 72;

}  // namespace zorva::profile_metrics
