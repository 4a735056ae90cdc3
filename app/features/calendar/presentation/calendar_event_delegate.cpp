/*
 * Draws each event as a card and turns clicks on it into signals. geometry() is the single source
 * of positions: sizeHint takes the row height from it, paint draws into its rectangles and
 * editorEvent tests clicks against them, so a change there moves drawing and hit areas together.
 * Parts an event does not have keep a null rectangle, which paint and editorEvent check before
 * using most of them. Description heights and cut texts come from a cache shared by measuring and
 * painting.
 */
#include "app/features/calendar/presentation/calendar_event_delegate.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/reading_direction.h"
#include "app/core/theme/swipe_to_dismiss.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/calendar/presentation/calendar_day_model.h"
#include "app/features/calendar/presentation/calendar_format.h"
#include "app/features/calendar/presentation/calendar_metrics.h"

#include <QFontMetrics>
#include <QHash>
#include <QLinearGradient>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace zorva {

namespace m = calendar_metrics;
namespace f = calendar_format;

namespace {

QFont titleFont() { return AppFonts::inter(15, 600); }
QFont timeFont() { return AppFonts::inter(12, 700); }
QFont descriptionFont() { return AppFonts::inter(13); }
QFont roomFont() { return AppFonts::inter(13, 600); }

// Reflects a rectangle inside `within`, keeping its size. QRect::right() is the last pixel inside,
// so within 0 to 99 a rectangle covering 10 to 29 moves to 0 + 99 - 29 = 70 and covers 70 to 89.
QRect mirrored(const QRect& rect, const QRect& within, Qt::LayoutDirection direction)
{
    if (direction != Qt::RightToLeft || rect.isNull())
        return rect;
    return QRect(within.left() + within.right() - rect.right(), rect.top(), rect.width(), rect.height());
}

// Laying a description out takes its text through the shaper, for every card on every layout and
// paint of the list. The outcome depends only on the text, the font and the width, so it is kept
// for the program's run (cards of a day come back on each visit) within a bound.
struct DescriptionLayout {
    int height = 0;
    std::optional<QString> clamped;  // made when the card is first painted
};

DescriptionLayout& descriptionLayout(const QString& text, const QFont& font, int width, int lines);

int descriptionHeight(const QString& text, int width)
{
    if (text.isEmpty())
        return 0;
    return descriptionLayout(text, descriptionFont(), width, m::kDescriptionLines).height;
}

// The text cut to at most `lines` lines of `width`, the last one ending in an ellipsis when cut.
QString clamped(const QString& text, const QFont& font, int width, int lines)
{
    const QFontMetrics metrics(font);
    QStringList out;
    // Line breaks and runs of blanks become single spaces here, so each break in the result is one
    // this loop made.
    QString rest = text.simplified();
    for (int line = 0; line < lines && !rest.isEmpty(); ++line) {
        // The last permitted line receives all the remaining text and is elided; only the lines
        // before it are cut at words.
        if (line == lines - 1) {
            out << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // Starts with the whole rest and steps back blank by blank until it fits: "one two three"
        // is tried at 13, 7 and then 3 characters. Where no blank is left, a long word shrinks one
        // character at a time.
        int cut = int(rest.size());
        while (cut > 0 && metrics.horizontalAdvance(rest.left(cut)) > width) {
            const qsizetype blank = rest.lastIndexOf(QLatin1Char(' '), cut - 1);
            cut = blank > 0 ? int(blank) : cut - 1;
        }
        // At least one character is taken, so the text still advances when not even one fits the
        // width.
        if (cut <= 0)
            cut = 1;
        out << rest.left(cut);
        // Drops the blank the cut stopped at, which would otherwise indent the next line.
        rest = rest.mid(cut).trimmed();
    }
    return out.join(QLatin1Char('\n'));
}

// Finds or makes the cache entry for a text. The reference points into the table, so use it before
// the next call that may insert or clear. The table is static and has no lock, so calls must stay
// on one thread.
DescriptionLayout& descriptionLayout(const QString& text, const QFont& font, int width, int lines)
{
    constexpr qsizetype kKept = 4096;
    static QHash<QString, DescriptionLayout> kept;
    // The key holds everything the layout depends on. The text goes last, after the short fields,
    // so its content cannot be confused with them.
    const QString key = QString::number(width) + QLatin1Char('/') + QString::number(lines) + QLatin1Char('/')
        + font.key() + QLatin1Char('\n') + text;
    const auto found = kept.find(key);
    if (found != kept.end())
        return *found;
    // A full table is emptied as a whole instead of tracking the age of entries; whatever is still
    // needed is measured again on its next use.
    if (kept.size() >= kKept)
        kept.clear();
    const QFontMetrics metrics(font);
    DescriptionLayout layout;
    const int full = metrics.boundingRect(QRect(0, 0, std::max(width, 1), 100000), Qt::TextWordWrap, text).height();
    // With a line spacing of 16 and two lines, a full height of 48 is capped at 32, while a single
    // line of 16 stays 16.
    layout.height = std::min(full, metrics.lineSpacing() * lines);
    return *kept.insert(key, std::move(layout));
}

}  // namespace

// Event leaves the switch and shares the final return, which also covers a value outside the enum.
// Without a default label, compilers that check enum switches can report a newly added kind.
CalendarCardKind calendarCardKindOf(CalendarEventType type)
{
    switch (type) {
    case CalendarEventType::Call: return {m::kPhoneGlyph, m::kCallFrom, m::kCallTo};
    case CalendarEventType::Reminder: return {m::kBellGlyph, m::kReminderFrom, m::kReminderTo};
    case CalendarEventType::Task: return {m::kChecklistGlyph, m::kTaskFrom, m::kTaskTo};
    case CalendarEventType::Event: break;
    }
    return {m::kCalendarGlyph, m::kEventFrom, m::kEventTo};
}

CalendarEventDelegate::CalendarEventDelegate(QListView* view, CalendarRoomLinks links)
    : QStyledItemDelegate(view), view_(view), links_(std::move(links))
{
}

// Lays the card out left to right and mirrors its contents at the end. Only the position and width
// of `row` matter: the card's bottom is set from its contents, which lets sizeHint pass a row of
// arbitrary height.
CalendarEventDelegate::Geometry CalendarEventDelegate::geometry(const QRect& row, const CalendarEventEntity& event,
                                                                Qt::LayoutDirection direction) const
{
    Geometry g;
    g.card = row.adjusted(m::kPagePadding, m::kCardGap / 2, -m::kPagePadding, -m::kCardGap / 2);
    const QRect inner = g.card.adjusted(m::kCardPadding, m::kCardPadding, -m::kCardPadding, -m::kCardPadding);
    g.time = QRect(inner.left(), inner.top(), m::kTimeColumn, m::kAccentBarHeight);
    g.bar = QRect(g.time.right() + 8, inner.top(), m::kAccentBarWidth, m::kAccentBarHeight);
    const int left = g.bar.right() + 1 + 10;
    // `right` is exclusive, one past the last usable pixel. Each control placed from the right
    // edge inwards lowers it, and the title gets what remains, so the order of these blocks is the
    // order on screen.
    int right = inner.right() + 1;
    const int top = inner.top();
    const int rowTop = top + (m::kButton - m::kBadge) / 2;
    g.badge = QRect(left, rowTop, m::kBadge, m::kBadge);
    g.remove = QRect(right - m::kButton, top, m::kButton, m::kButton);
    right -= m::kButton;
    if (f::isTaskItem(event)) {
        g.done = QRect(right - m::kButton, top, m::kButton, m::kButton);
        right -= m::kButton;
    }
    // With `right` at 300 the icon covers 280 to 295 and the next item has to end before 278.
    if (event.recurrence) {
        g.repeat = QRect(right - 20, top + (m::kButton - 16) / 2, 16, 16);
        right -= 22;
    }
    // Conflict and pending share this one place; paint decides which glyph it shows.
    if (event.conflictedWith || event.localPending) {
        g.mark = QRect(right - 22, top + (m::kButton - 20) / 2, 20, 20);
        right -= 24;
    }
    const int titleLeft = g.badge.right() + 1 + 8;
    // The minimum of 10 keeps the width positive on a very narrow card.
    g.title = QRect(titleLeft, top, std::max(right - titleLeft - 4, 10), m::kButton);
    int y = top + m::kButton;
    const int contentWidth = inner.right() + 1 - left;
    // paint makes the same call, so the height measured here belongs to the text drawn there.
    const QString shown = f::shownDescription(event.description, links_);
    if (!shown.isEmpty()) {
        y += 2;
        const int h = descriptionHeight(shown, contentWidth);
        g.description = QRect(left, y, contentWidth, h);
        y += h;
    }
    // Looks at the raw description, not the shown one. A non-null room rectangle therefore implies
    // a description with a link, and editorEvent relies on that when it dereferences the
    // description.
    if (event.description && links_.firstLink(*event.description)) {
        y += 4;
        // The 26 covers the 24 pixels paint reserves for the icon plus 2 spare.
        const int width = QFontMetrics(roomFont()).horizontalAdvance(enterRoom_) + 26;
        g.room = QRect(left, y, std::min(width, contentWidth), m::kRoomRowHeight);
        y += m::kRoomRowHeight;
    }
    // A card with little content still has to enclose the accent bar.
    const int bottom = std::max(y, top + m::kAccentBarHeight) + m::kCardPadding;
    g.card.setBottom(bottom);
    // The card has equal margins on both sides of the row, so only its contents need mirroring.
    for (QRect* rect :
         {&g.time, &g.bar, &g.badge, &g.title, &g.mark, &g.repeat, &g.done, &g.remove, &g.description, &g.room})
        *rect = mirrored(*rect, g.card, direction);
    return g;
}

// Uses the viewport's width when there is a view, as the wrapping of the description, and so the
// height, depends on it. The direction does not affect the height. With a gap of 10 the card
// starts at 5; if its last pixel is 104, the row is 104 + 1 + 5 = 110 high.
QSize CalendarEventDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto event = index.data(CalendarDayModel::EventRole).value<CalendarEventEntity>();
    const int width = view_ ? view_->viewport()->width() : option.rect.width();
    const Geometry g = geometry(QRect(0, 0, width, 100000), event, Qt::LeftToRight);
    return {width, g.card.bottom() + 1 + m::kCardGap / 2};
}

void CalendarEventDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto event = index.data(CalendarDayModel::EventRole).value<CalendarEventEntity>();
    const AppColorsExtension& c = AppColors::of(view_ ? static_cast<const QWidget*>(view_) : nullptr);
    const Qt::LayoutDirection direction = option.direction;
    const qreal offset = swipe_ ? swipe_->offsetOf(index) : 0.0;
    painter->save();
    // The delete background stays in the row's resting place while the card below is laid out
    // shifted by the offset, which uncovers it.
    if (offset != 0) {
        const QRect band = option.rect.adjusted(m::kPagePadding, m::kCardGap / 2, -m::kPagePadding, -m::kCardGap / 2);
        SwipeToDismiss::paintBackground(*painter, band, offset, m::kDeleteGlyph, c.error, direction);
    }
    const Geometry g = geometry(option.rect.translated(int(offset), 0), event, direction);
    const CalendarCardKind kind = calendarCardKindOf(event.type);

    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(g.card), m::kCardRadius, m::kCardRadius);
    const bool hovered = option.state & QStyle::State_MouseOver;
    painter->fillPath(card, hovered ? lerpColor(c.card, c.textPrimary, 0.03) : c.card);
    painter->setPen(QPen(withOpacity(c.border, 0.6), 1));
    painter->drawPath(card);

    painter->setPen(kind.from);
    painter->setFont(timeFont());
    // The times read "09:00 – 10:30" in every language, a right-to-left one included, and when they
    // wrap the end stands under the start as in a left-to-right block, not at the column's far edge
    // where a right-to-left paragraph would put it.
    drawRowText(*painter, g.time, leftToRightRun(f::timeLabel(event, language_)), Qt::LeftToRight,
                Qt::AlignTop | Qt::TextWordWrap);

    QLinearGradient barFill(g.bar.topLeft(), g.bar.bottomLeft());
    barFill.setColorAt(0, kind.from);
    barFill.setColorAt(1, kind.to);
    // No outline from here on; the bar and the badge are both filled shapes.
    painter->setPen(Qt::NoPen);
    painter->setBrush(barFill);
    painter->drawRoundedRect(g.bar, 2, 2);

    QLinearGradient badgeFill(g.badge.topLeft(), g.badge.bottomRight());
    badgeFill.setColorAt(0, kind.from);
    badgeFill.setColorAt(1, kind.to);
    painter->setBrush(badgeFill);
    painter->drawEllipse(g.badge);
    paintIcon(*painter, g.badge, kind.glyph, 14, Qt::white);

    painter->setPen(c.textPrimary);
    painter->setFont(titleFont());
    const QFontMetrics titleMetrics(titleFont());
    painter->drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      titleMetrics.elidedText(event.title, Qt::ElideRight, g.title.width()));

    // An event that is both in conflict and pending shows the conflict, the state that waits for
    // the user.
    if (event.conflictedWith)
        paintIcon(*painter, g.mark, m::kConflictGlyph, 16, m::kConflict);
    else if (event.localPending)
        paintIcon(*painter, g.mark, m::kSyncGlyph, 12, c.textSecondary);
    if (!g.repeat.isNull())
        paintIcon(*painter, g.repeat, m::kRepeatGlyph, 15, c.textSecondary);
    // The style option carries no pointer position, so it is read from the cursor and mapped to
    // the viewport, the coordinates the rectangles use.
    const QPoint pointer = view_ ? view_->viewport()->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1);
    if (!g.done.isNull())
        paintIcon(*painter, g.done, m::kCheckCircleGlyph, 20, m::kDone);
    const bool overRemove = hovered && g.remove.contains(pointer);
    if (overRemove) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(withOpacity(c.error, 0.12));
        painter->drawEllipse(g.remove);
    }
    paintIcon(*painter, g.remove, m::kDeleteGlyph, 19, overRemove ? c.error : c.textSecondary);

    if (!g.description.isNull()) {
        painter->setPen(c.textSecondary);
        painter->setFont(descriptionFont());
        const QString shown = f::shownDescription(event.description, links_);
        const QFont font = descriptionFont();
        // Font, width and line count equal those geometry() measured with, so this normally finds
        // its entry. The cut text is made on first painting, which spares cards that are only
        // measured.
        DescriptionLayout& layout = descriptionLayout(shown, font, g.description.width(), m::kDescriptionLines);
        if (!layout.clamped)
            layout.clamped = clamped(shown, font, g.description.width(), m::kDescriptionLines);
        // Drawn without word wrap: the line breaks are already in the cut text.
        painter->drawText(g.description, Qt::AlignLeft | Qt::AlignTop, *layout.clamped);
    }
    if (!g.room.isNull()) {
        const QRect icon(g.room.left(), g.room.top() + 3, 18, 18);
        // right() - 17 makes the 18 pixel icon end on the last pixel of the row: with right() at
        // 199 it covers 182 to 199. The text below is inset by 24 on that same side.
        paintIcon(*painter, direction == Qt::RightToLeft ? QRect(g.room.right() - 17, icon.top(), 18, 18) : icon,
                  m::kVideoGlyph, 17, c.primary);
        painter->setPen(c.primary);
        painter->setFont(roomFont());
        painter->drawText(
            g.room.adjusted(direction == Qt::RightToLeft ? 0 : 24, 0, direction == Qt::RightToLeft ? -24 : 0, 0),
            Qt::AlignLeft | Qt::AlignVCenter, enterRoom_);
    }
    painter->restore();
}

// Acts on the release of the left button only, and not while a swipe is under way, so ending a
// swipe does not also open or delete the event.
bool CalendarEventDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                        const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || (swipe_ && swipe_->isSwiping()))
        return false;
    const auto item = index.data(CalendarDayModel::EventRole).value<CalendarEventEntity>();
    const Geometry g = geometry(option.rect, item, option.direction);
    const QPoint at = mouse->position().toPoint();
    // The row includes the gaps around the card; clicks there are left unhandled.
    if (!g.card.contains(at))
        return false;
    // The small targets are tested before the card as a whole, which opens the event. A click on a
    // mark that is merely pending falls through to that as well.
    if (g.remove.contains(at))
        emit deleteRequested(item);
    else if (!g.done.isNull() && g.done.contains(at))
        emit doneRequested(item);
    else if (item.conflictedWith && g.mark.contains(at))
        emit conflictRequested(item);
    else if (!g.room.isNull() && g.room.contains(at))
        emit roomRequested(CalendarRoomLinks::codeOf(links_.firstLink(*item.description).value_or(QString())));
    else
        emit openRequested(item);
    return true;
}

}  // namespace zorva
