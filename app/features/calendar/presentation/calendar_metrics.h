/*
 * Shared sizes in pixels, accent colours and icon code points for the calendar's widgets; changing
 * a value here moves or recolours each place that reads it. The values are inline, so the header
 * can be included in several source files without duplicate definitions.
 */
#pragma once

#include <QColor>

namespace zorva::calendar_metrics {

inline constexpr int kContentMaxWidth = 820;
inline constexpr int kAppBarHeight = 56;
inline constexpr int kPagePadding = 16;
inline constexpr int kTitleFontSize = 20;
// Side of the square voice button. The screen also adds it into the app bar's left margin (16 + 36
// + 44 = 96), so resizing the button shifts the title as well.
inline constexpr int kVoiceButton = 36;

// The month grid.
inline constexpr int kCellHeight = 40;
// Smaller than kCellHeight: a 34 pixel circle centred in a 40 pixel cell has 3 pixels above and
// below it. Keep it below the cell height, or circles of neighbouring weeks would touch.
inline constexpr int kDayCircle = 34;
inline constexpr int kDot = 4;
inline constexpr int kWeekdayRowHeight = 28;
inline constexpr int kMonthHeaderHeight = 48;

// An event card of the day list.
inline constexpr int kCardGap = 8;
inline constexpr int kCardRadius = 14;
inline constexpr int kCardPadding = 12;
inline constexpr int kTimeColumn = 50;
inline constexpr int kAccentBarWidth = 4;
inline constexpr int kAccentBarHeight = 44;
inline constexpr int kBadge = 24;
inline constexpr int kButton = 32;
inline constexpr int kRoomRowHeight = 24;
inline constexpr int kDescriptionLines = 2;

// The invitations block.
inline constexpr int kInviteRowHeight = 52;

// The editor.
inline constexpr int kEditorMaxWidth = 720;
inline constexpr int kRowHeight = 48;
inline constexpr int kFieldHeight = 36;

// Card kinds: accent pairs.
inline const QColor kCallFrom(0x3B, 0x82, 0xF6);
inline const QColor kCallTo(0xA8, 0x55, 0xF7);
inline const QColor kReminderFrom(0xF5, 0x9E, 0x0B);
inline const QColor kReminderTo(0xEF, 0x44, 0x44);
inline const QColor kTaskFrom(0x14, 0xB8, 0xA6);
inline const QColor kTaskTo(0x63, 0x66, 0xF1);
inline const QColor kEventFrom(0x10, 0xB9, 0x81);
inline const QColor kEventTo(0x22, 0xD3, 0xEE);
// Colours the banner's warning icon; the banner's text takes a darker shade derived from it, so
// both follow a change here.
inline const QColor kConflict(0xF5, 0x7C, 0x00);
inline const QColor kBannerFill(0xFF, 0xF3, 0xE0);
// Marks the task sheet's done action and also the accept button of an invitation.
inline const QColor kDone(0x22, 0xC5, 0x5E);
// Holds the same value as kReminderFrom under its own name, so one can be recoloured without the
// other. The same goes for kMicTo and kCallTo, and for kStopFrom and kReminderTo.
inline const QColor kMaybe(0xF5, 0x9E, 0x0B);
inline const QColor kMicFrom(0x06, 0xB6, 0xD4);
inline const QColor kMicTo(0xA8, 0x55, 0xF7);
inline const QColor kStopFrom(0xEF, 0x44, 0x44);
inline const QColor kStopTo(0xB9, 0x1C, 0x1C);

// Glyphs of the icon font.
inline constexpr char32_t kPhoneGlyph = 0xE0B0;         // call
// The code points lie in Unicode's private use area (E000 to F8FF), where ordinary fonts define no
// agreed symbol. They give the named icon only when drawn with the icon font.
inline constexpr char32_t kBellGlyph = 0xE7F7;          // notifications_active
inline constexpr char32_t kChecklistGlyph = 0xE6B1;     // checklist
inline constexpr char32_t kCalendarGlyph = 0xE935;      // calendar_today
inline constexpr char32_t kRepeatGlyph = 0xE040;        // repeat
inline constexpr char32_t kDeleteGlyph = 0xE92E;        // delete_outline
inline constexpr char32_t kCheckCircleGlyph = 0xE86C;   // check_circle
inline constexpr char32_t kConflictGlyph = 0xE001;      // error_outline
inline constexpr char32_t kSyncGlyph = 0xE627;          // sync
inline constexpr char32_t kVideoGlyph = 0xE04B;         // videocam
inline constexpr char32_t kWarningGlyph = 0xE002;       // warning
inline constexpr char32_t kChevronLeftGlyph = 0xE5CB;   // chevron_left
inline constexpr char32_t kChevronRightGlyph = 0xE5CC;  // chevron_right
inline constexpr char32_t kArrowUpGlyph = 0xE5C7;       // arrow_drop_up
inline constexpr char32_t kArrowDownGlyph = 0xE5C5;     // arrow_drop_down
inline constexpr char32_t kMicGlyph = 0xE029;           // mic
inline constexpr char32_t kStopGlyph = 0xE047;          // stop
inline constexpr char32_t kAddGlyph = 0xE145;           // add
inline constexpr char32_t kCloseGlyph = 0xE5CD;         // close
inline constexpr char32_t kHelpGlyph = 0xE8FD;          // help_outline
inline constexpr char32_t kCheckGlyph = 0xE5CA;         // check
inline constexpr char32_t kSpeakerGlyph = 0xE050;       // volume_up
inline constexpr char32_t kEarGlyph = 0xE60F;           // hearing
inline constexpr char32_t kClockGlyph = 0xE8B5;         // schedule
inline constexpr char32_t kLinkGlyph = 0xE157;          // link
inline constexpr char32_t kPlaceGlyph = 0xE55F;         // place
inline constexpr char32_t kCopyGlyph = 0xE14D;          // content_copy
inline constexpr char32_t kPersonAddGlyph = 0xE7FE;     // person_add
inline constexpr char32_t kStarGlyph = 0xE838;          // star
inline constexpr char32_t kCancelGlyph = 0xE5C9;        // cancel
inline constexpr char32_t kSearchGlyph = 0xE8B6;        // search
inline constexpr char32_t kBackGlyph = 0xE5C4;          // arrow_back

}  // namespace zorva::calendar_metrics
