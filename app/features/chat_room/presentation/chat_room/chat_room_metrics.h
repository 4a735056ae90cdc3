#pragma once

#include <QColor>

namespace zorva {

// Visual numbers of the chat room, shared by layout (size hints) and painting.
struct ChatRoomMetrics {
    // Bubbles.
    static constexpr double kMaxBubbleFraction = 0.75;  // of the list's width
    static constexpr int kMaxBubbleWidth = 560;
    static constexpr int kBubbleRadius = 18;
    static constexpr int kTailRadius = 4;
    static constexpr int kBubblePadH = 12;
    static constexpr int kBubblePadTop = 7;
    static constexpr int kBubblePadBottom = 6;
    static constexpr int kSideMargin = 14;
    static constexpr int kGapLastInGroup = 8;
    static constexpr int kGapInGroup = 2;
    static constexpr int kTextSize = 14;
    static constexpr int kSenderSize = 12;
    static constexpr int kFooterSize = 11;
    static constexpr int kFooterGap = 8;
    static constexpr int kTickSize = 15;
    static constexpr int kLineSpacing = 3;
    // The most of a text a bubble lays out: beyond either bound it shows a prefix cut with an
    // ellipsis (the message keeps its whole text for copying, forwarding, searching and editing).
    // Shaping and painting grow faster than a text's length: a peer's megabyte of text would
    // hold the list for minutes, a bubble at these bounds paints in a few milliseconds.
    static constexpr int kMaxShownChars = 10000;
    static constexpr int kMaxShownLines = 250;

    // Media cells.
    static constexpr int kImageWidth = 220;
    static constexpr int kImageHeight = 160;
    static constexpr int kMediaRadius = 8;
    static constexpr int kVideoNoteDiameter = 200;
    static constexpr int kDocumentHeight = 52;
    static constexpr int kAudioHeight = 48;
    static constexpr int kPollHeight = 140;
    static constexpr int kPollWidth = 260;
    static constexpr int kContactCardHeight = 56;
    static constexpr int kContactAvatarRadius = 20;

    // Reactions.
    static constexpr int kReactionHeight = 24;
    static constexpr int kReactionGapH = 4;
    static constexpr int kReactionGapV = 2;
    static constexpr int kReactionEmojiSize = 14;
    static constexpr int kReactionCountSize = 11;

    // Day labels and system lines.
    static constexpr int kDayLabelMargin = 12;
    static constexpr int kDayLabelHeight = 24;
    static constexpr int kSystemTextSize = 12;
    static constexpr int kSystemPillPadH = 12;
    static constexpr int kSystemPillPadV = 5;
    static constexpr int kSystemMargin = 6;
    static constexpr int kInviteCardWidth = 300;
    static constexpr int kInviteCardHeight = 104;
    static constexpr int kInviteButtonHeight = 34;
    static constexpr int kSeamHeight = 24;

    // Swipe to reply.
    static constexpr int kSwipeMax = 72;
    static constexpr int kSwipeTrigger = 56;
    static constexpr int kSwipeIconShowAfter = 4;
    static constexpr double kSwipeShift = 0.65;
    static constexpr int kSwipeIconSize = 22;

    // Scroll-down button.
    static constexpr int kScrollDownSize = 40;
    static constexpr int kScrollDownMargin = 12;

    // Typing line.
    static constexpr int kTypingDotsWidth = 24;
    static constexpr int kTypingDotsHeight = 16;

    // Own bubbles: a gradient from blue to navy, top left to bottom right.
    static QColor ownFrom() { return QColor(0x25, 0x63, 0xEB); }
    static QColor ownTo() { return QColor(0x1E, 0x3A, 0x5F); }
    static QColor amber() { return QColor(0xFF, 0xC1, 0x07); }
};

}  // namespace zorva
