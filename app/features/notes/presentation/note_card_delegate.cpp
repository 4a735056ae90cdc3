/*
 * Measures, draws and hit-tests the note cards of a list, all from one layout routine: geometry()
 * turns a row rectangle and a note into the rectangles of the card's parts. sizeHint() goes
 * through heightFor() to get the row height from it, paint() draws into its rectangles, and
 * editorEvent() finds which of them a click fell in and emits the matching signal. A change to the
 * layout therefore belongs in geometry(), so that height, picture and click areas stay in step.
 * Measured heights go into one cache shared by the delegates, which measuredHeight() reads as
 * well.
 */
#include "app/features/notes/presentation/note_card_delegate.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/reader_numbers.h"
#include "app/features/notes/presentation/clamped_text.h"
#include "app/features/notes/presentation/notes_list_model.h"
#include "app/features/notes/presentation/notes_metrics.h"
#include "app/l10n/localization_scope.h"

#include <QFontMetrics>
#include <QHash>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace zorva {

namespace m = notes_metrics;

namespace {

const QColor kConflictColor(0xF5, 0x7C, 0x00);

// Measuring and painting both take their fonts from these functions; a font changed in only one of
// the two places would make the text miss its rectangle.
QFont titleFont() { return AppFonts::inter(m::kCardTitleFontSize, 700); }
QFont contentFont() { return AppFonts::inter(m::kCardContentFontSize); }
QFont timeFont() { return AppFonts::inter(m::kCardDateFontSize); }

int titleHeight(const QString& title, int width)
{
    // The wrap flags below must equal those paint() draws the title with, or it would break into
    // other lines than were measured. The box is 100000 tall so that the lines alone decide the
    // height.
    const QFontMetrics metrics(titleFont());
    // An empty title still keeps the room of one line.
    if (title.isEmpty())
        return metrics.height();
    return metrics.boundingRect(QRect(0, 0, std::max(width, 1), 100000), Qt::TextWordWrap | Qt::TextWrapAnywhere, title)
        .height();
}

// Conflicted or unsent, the mark takes the same room. heightFor() and geometry() both ask here, so
// the cache key and the layout agree.
bool hasMark(const NoteEntity& note) { return note.conflictedWith.has_value() || note.localPending; }

// A card's measured height by note and list width. Laying out wrapped text is what a long list
// costs, and a page opened again (or a list resized back) asks for the same notes at the same
// widths: the heights outlive the page, kept for the few widths used last, for as long as the
// note's title, content and marks are those they were measured with. UI thread only.
class CardHeights {
public:
    static constexpr int kWidthsKept = 3;
    static constexpr qsizetype kNotesKept = 50000;

    // One note's measurements: the inputs they were taken with, the sizes found, and the height
    // asked for last, -1 until there is one.
    struct Entry {
        QString title;
        QString content;
        bool badge = false;
        bool mark = false;
        // Newest first: {width, height}.
        std::array<std::pair<int, int>, kWidthsKept> sizes{};
        int kept = 0;
        int last = -1;
    };

    std::optional<int> find(const NoteEntity& note, bool badge, bool mark, int width)
    {
        const auto it = entries_.find(note.id);
        // Badge and mark count because each narrows the title, which may then wrap onto more
        // lines. Any difference is a miss, and store() then replaces the entry.
        if (it == entries_.end() || it->badge != badge || it->mark != mark || it->title != note.title
            || it->content != note.content)
            return std::nullopt;
        for (int i = 0; i < it->kept; ++i)
            if (it->sizes[size_t(i)].first == width) {
                // A hit makes this the height last() reports but leaves the width in its slot:
                // widths drop out in the order they were measured, not by use.
                it->last = it->sizes[size_t(i)].second;
                return it->last;
            }
        return std::nullopt;
    }

    void store(const NoteEntity& note, bool badge, bool mark, int width, int height)
    {
        // A new id at the limit empties the whole cache instead of choosing entries to drop. The
        // other notes are measured again when next asked for, and last() gives -1 for them until
        // then.
        if (entries_.size() >= kNotesKept && !entries_.contains(note.id))
            entries_.clear();
        Entry& entry = entries_[note.id];
        // Sizes taken with other text or marks are all void, not just the one for this width.
        if (entry.badge != badge || entry.mark != mark || entry.title != note.title || entry.content != note.content) {
            entry = Entry{note.title, note.content, badge, mark, {}, 0, -1};
        }
        // Shifts from the back so that no size is overwritten before it is copied; with three
        // held, the oldest falls off. Holding widths 600, 500, 400, storing 700 gives shifted = 2
        // and leaves 700, 600, 500. heightFor() stores only after find() missed, so a width is not
        // held twice.
        const int shifted = std::min(entry.kept, kWidthsKept - 1);
        for (int i = shifted; i > 0; --i)
            entry.sizes[size_t(i)] = entry.sizes[size_t(i - 1)];
        entry.sizes[0] = {width, height};
        entry.kept = shifted + 1;
        entry.last = height;
    }

    int last(const QString& noteId) const
    {
        const auto it = entries_.constFind(noteId);
        return it == entries_.constEnd() ? -1 : it->last;
    }

private:
    QHash<QString, Entry> entries_;
};

CardHeights& cardHeights()
{
    static CardHeights heights;
    return heights;
}

const NoteEntity* noteOf(const QModelIndex& index, NoteEntity& copy)
{
    // The list's own model hands its note out without a copy through a variant.
    if (const auto* model = qobject_cast<const NotesListModel*>(index.model()))
        return &model->noteAt(index.row());
    // Other models, such as a proxy, give the note by role. The result then points into `copy`,
    // which the caller must keep alive as long as it uses the pointer.
    copy = index.data(NotesListModel::NoteRole).value<NoteEntity>();
    return &copy;
}

// Mirrors a rectangle laid out left to right inside `within` for a right-to-left layout.
QRect mirrored(const QRect& rect, const QRect& within, Qt::LayoutDirection direction)
{
    if (direction != Qt::RightToLeft || rect.isNull())
        return rect;
    // Keeps the distance to the opposite edge: inside 16..383, a rectangle at 340..371 lies 12
    // from the right, and 16 + 383 - 371 = 28 puts it 12 from the left.
    return QRect(within.left() + within.right() - rect.right(), rect.top(), rect.width(), rect.height());
}

}  // namespace

NoteCardDelegate::NoteCardDelegate(QListView* view) : QStyledItemDelegate(view), view_(view)
{
    // Cards of wrapped text: a list of thousands laid out at once would hold the UI thread for
    // longer than a frame before the first paint. In batches, the first screen paints at once and
    // the rest follows between frames.
    if (view_) {
        view_->setLayoutMode(QListView::Batched);
        view_->setBatchSize(kLayoutBatch);
    }
}

QColor NoteCardDelegate::accentOf(const NoteEntity& note)
{
    return rainbowColorFor(note.title.isEmpty() ? note.id : note.title);
}

QString NoteCardDelegate::timeText(const NoteEntity& note)
{
    return note.createdAt.toDateTime().toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// Lays the parts out left to right and mirrors them at the end. Apart from the card itself, no
// part depends on the row's height, which lets heightFor() measure in an oversized row.
NoteCardDelegate::Geometry NoteCardDelegate::geometry(const QRect& row, const NoteEntity& note,
                                                      Qt::LayoutDirection direction) const
{
    Geometry g;
    g.card = row.adjusted(m::kPagePadding, m::kCardGap / 2, -m::kPagePadding, -m::kCardGap / 2);
    const QRect inner =
        g.card.adjusted(m::kAccentBarWidth + m::kCardPadding, m::kCardPadding, -m::kCardPadding + 4, -m::kCardPadding);
    int left = inner.left();
    // One past the last column, so that widths come from plain subtraction.
    int right = inner.right() + 1;
    const int top = inner.top();
    if (note.source == NoteSource::Assistant) {
        g.badge = QRect(left, top + 1, m::kBadgeSize, m::kBadgeSize);
        left += m::kBadgeSize + 8;
    }
    // Buttons take their room from the right end inwards, and the title gets what is left. With
    // left 40, right 320 and an icon box of 32, the delete button starts at 288, the mark at 254,
    // and the title is 252 - 40 - 4 = 208 wide.
    g.remove = QRect(right - m::kIconBox, top - 2, m::kIconBox, m::kIconBox);
    right -= m::kIconBox + 2;
    if (hasMark(note)) {
        g.mark = QRect(right - m::kIconBox, top - 2, m::kIconBox, m::kIconBox);
        right -= m::kIconBox + 2;
    }
    const int titleWidth = std::max(right - left - 4, 20);
    g.title = QRect(left, top, titleWidth, titleHeight(note.title, titleWidth));
    // What follows starts below the taller of title and buttons. The buttons begin 2 above `top`,
    // so they end 2 below this minimum, inside the gap added next.
    int y = top + std::max(g.title.height(), m::kIconBox - 4);
    // Without content its gap is left out too, and g.content stays null, which paint() tests.
    if (!note.content.isEmpty()) {
        y += 6;
        const int h = ClampedText::height(note.content, contentFont(), inner.width(), m::kCardContentLines);
        g.content = QRect(inner.left(), y, inner.width(), h);
        y += h;
    }
    y += 8;
    g.time = QRect(inner.left(), y, inner.width(), QFontMetrics(timeFont()).height());

    for (QRect* rect : {&g.badge, &g.title, &g.mark, &g.remove, &g.content, &g.time})
        *rect = mirrored(*rect, g.card, direction);
    return g;
}

int NoteCardDelegate::heightFor(const NoteEntity& note, int width) const
{
    const bool badge = note.source == NoteSource::Assistant;
    const bool mark = hasMark(note);
    if (const std::optional<int> cached = cardHeights().find(note, badge, mark, width))
        return *cached;
    // Mirroring moves parts sideways only, so a height measured left to right holds for both
    // directions.
    const Geometry g = geometry(QRect(0, 0, width, 100000), note, Qt::LeftToRight);
    // bottom() is the last row inside the rectangle, hence the 1. The padding and half gap match
    // those geometry() took above the content.
    const int height = g.time.bottom() + 1 + m::kCardPadding + m::kCardGap / 2;
    cardHeights().store(note, badge, mark, width, height);
    return height;
}

int NoteCardDelegate::measuredHeight(const QString& noteId) const { return cardHeights().last(noteId); }

QSize NoteCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Layout asks for the size of row after row, so the note is read through noteOf(), which
    // spares the copy when the list's own model is used.
    NoteEntity copy;
    const NoteEntity* note = noteOf(index, copy);
    const int width = view_ ? view_->viewport()->width() : option.rect.width();
    return {width, heightFor(*note, width)};
}

void NoteCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const NoteEntity note = index.data(NotesListModel::NoteRole).value<NoteEntity>();
    const AppColorsExtension& c = AppColors::of(view_ ? static_cast<const QWidget*>(view_) : nullptr);
    const Qt::LayoutDirection direction = option.direction;
    const Geometry g = geometry(option.rect, note, direction);
    const QColor accent = accentOf(note);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(g.card), m::kCardRadius, m::kCardRadius);
    const bool hovered = option.state & QStyle::State_MouseOver;
    painter->fillPath(card, hovered ? lerpColor(c.card, c.textPrimary, 0.03) : c.card);
    painter->setPen(QPen(withOpacity(c.border, 0.6), 1));
    painter->drawPath(card);
    // The clip gives the accent bar the card's rounded corners; it is lifted before the other
    // parts are drawn.
    painter->setClipPath(card);
    // right() is inclusive, hence the 1: a bar 4 wide in a card ending at 391 starts at 388.
    const QRect bar = direction == Qt::RightToLeft
        ? QRect(g.card.right() - m::kAccentBarWidth + 1, g.card.top(), m::kAccentBarWidth, g.card.height())
        : QRect(g.card.left(), g.card.top(), m::kAccentBarWidth, g.card.height());
    painter->fillRect(bar, accent);
    painter->setClipping(false);

    if (!g.badge.isNull()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(withOpacity(accent, 0.18));
        painter->drawEllipse(g.badge);
        paintIcon(*painter, g.badge, m::kHeadsetGlyph, 15, accent);
    }

    painter->setPen(c.textPrimary);
    painter->setFont(titleFont());
    // The painter mirrors the alignment of a right-to-left view by itself.
    const int titleAlign = Qt::AlignLeft | Qt::AlignTop;
    painter->drawText(g.title, titleAlign | Qt::TextWordWrap | Qt::TextWrapAnywhere, note.title);

    // A note both in conflict and unsent shows only the conflict, the one mark editorEvent()
    // reacts to.
    if (note.conflictedWith)
        paintIcon(*painter, g.mark, m::kConflictGlyph, 20, kConflictColor);
    else if (note.localPending)
        paintIcon(*painter, g.mark, m::kSyncGlyph, 16, c.textSecondary);
    // The style state tells only that the mouse is over the row, so the cursor is compared with
    // the button itself, in the viewport coordinates the row rectangle uses.
    const bool overRemove = hovered && view_ && g.remove.contains(view_->viewport()->mapFromGlobal(QCursor::pos()));
    if (overRemove) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(withOpacity(c.error, 0.12));
        painter->drawEllipse(g.remove);
    }
    paintIcon(*painter, g.remove, m::kDeleteGlyph, 19, overRemove ? c.error : c.textSecondary);

    if (!g.content.isNull()) {
        painter->setPen(c.textSecondary);
        // Font and line limit must be those geometry() measured the content with.
        ClampedText::draw(*painter, g.content, note.content, contentFont(), m::kCardContentLines, direction);
    }
    painter->setPen(withOpacity(c.textSecondary, 0.8));
    painter->setFont(timeFont());
    painter->drawText(g.time, titleAlign | Qt::TextSingleLine,
                      readerDigits(timeText(note), languageCodeOf(option.widget ? option.widget : view_)));
    painter->restore();
}

bool NoteCardDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    // A copy of its own, so the note passed to the signals stays valid even if a slot changes the
    // model.
    const NoteEntity note = index.data(NotesListModel::NoteRole).value<NoteEntity>();
    const Geometry g = geometry(option.rect, note, option.direction);
    const QPoint at = mouse->position().toPoint();
    // The gap around a card belongs to the row but not to the card, so a click there does nothing.
    if (!g.card.contains(at))
        return false;
    // The small areas are tested before the card that contains them. A click on the mark of a note
    // that is merely unsent opens the note.
    if (g.remove.contains(at))
        emit deleteRequested(note);
    else if (note.conflictedWith && g.mark.contains(at))
        emit conflictRequested(note);
    else
        emit openRequested(note);
    return true;
}

}  // namespace zorva
