/*
 * Provides compile-time integer sizes and icon code points in two namespaces, with no types or
 * functions of its own. TopicDelegate reads the row height, gap, padding, icon box and tick size
 * from here for both its size hint and its painting, so a changed value moves the reserved space
 * and the drawn card together.
 */
#pragma once

// Sizes of the group, topic and channel screens, shared by layouts, size hints and painting.
namespace zorva::groups_metrics {

inline constexpr int kPagePadding = 16;
inline constexpr int kContentMaxWidth = 760;
inline constexpr int kBarHeight = 56;
inline constexpr int kTitleSize = 20;
inline constexpr int kCardRadius = 16;
inline constexpr int kCardPadding = 16;
inline constexpr int kCardGap = 12;
inline constexpr int kHeaderAvatar = 96;
inline constexpr int kMemberAvatar = 42;
inline constexpr int kMemberRowHeight = 62;
inline constexpr int kManageButton = 32;
inline constexpr int kPickAvatar = 40;
inline constexpr int kPickRowHeight = 60;
inline constexpr int kTileIconBox = 36;
inline constexpr int kTileHeight = 60;
inline constexpr int kTopicIconBox = 40;
// Height of the card alone. TopicDelegate::sizeHint adds kTopicGap, giving 72 + 4 = 76 per list
// row, and paint takes the 4 off the bottom again. The second text line is drawn at a fixed 38
// below the card's top and is 20 high, so it needs at least 58 here.
inline constexpr int kTopicRowHeight = 72;
inline constexpr int kTopicGap = 4;
// Serves as the tick's box side, its icon size and the width it takes from the second line.
inline constexpr int kTickSize = 14;
inline constexpr int kChannelAvatarRadius = 22;
inline constexpr int kChannelGap = 8;
inline constexpr int kThinBar = 2;
inline constexpr int kIconTile = 40;
inline constexpr int kIconTileGap = 8;
inline constexpr int kChannelNameMax = 64;
inline constexpr int kChannelDescriptionMax = 300;

}  // namespace zorva::groups_metrics

// Icon-font code points of these screens.
namespace zorva::groups_icons {

// These values lie in Unicode's private use area, so they show the intended picture only in a font
// that assigns them.
inline constexpr char32_t arrowBack = 0xE5C4;
inline constexpr char32_t group = 0xE7EF;
inline constexpr char32_t groupAdd = 0xE7F0;
inline constexpr char32_t camera = 0xE3AF;
inline constexpr char32_t photoLibrary = 0xE413;
inline constexpr char32_t edit = 0xE3C9;
inline constexpr char32_t info = 0xE88E;
inline constexpr char32_t add = 0xE145;
inline constexpr char32_t people = 0xE7FB;
inline constexpr char32_t personAdd = 0xE7FE;
inline constexpr char32_t personRemove = 0xEF66;
inline constexpr char32_t person = 0xE7FD;
inline constexpr char32_t shield = 0xE9E0;
inline constexpr char32_t moreHoriz = 0xE5D3;
inline constexpr char32_t perm_media = 0xE8A7;
inline constexpr char32_t volumeUp = 0xE050;
inline constexpr char32_t volumeOff = 0xE04F;
inline constexpr char32_t settings = 0xE8B8;
inline constexpr char32_t timer = 0xE425;
inline constexpr char32_t exit = 0xE879;
inline constexpr char32_t deleteIcon = 0xE872;
inline constexpr char32_t chevronRight = 0xE5CC;
inline constexpr char32_t close = 0xE5CD;
inline constexpr char32_t search = 0xE8B6;
inline constexpr char32_t check = 0xE5CA;
inline constexpr char32_t doneAll = 0xE877;
inline constexpr char32_t explore = 0xE87A;
inline constexpr char32_t error = 0xE000;
inline constexpr char32_t description = 0xE873;
inline constexpr char32_t toggleOn = 0xE9F6;
inline constexpr char32_t topic = 0xE0B7;

}  // namespace zorva::groups_icons
