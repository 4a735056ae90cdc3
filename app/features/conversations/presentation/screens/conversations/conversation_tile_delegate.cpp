/*
 * Measures and paints the rows of a conversation list and tells which button of a request row a
 * point hits. paint draws what the rows share, such as the swipe backdrop and the hover tint, then
 * hands the row's rectangle to the painter for its kind. Those painters lay out from the reading
 * start and mirror the result with place, so one set of numbers serves both directions. State set
 * from outside, like the swiped row and the image functions, is read at paint time, and painting a
 * conversation records its badge area for pulseArea to return later.
 */
#include "app/features/conversations/presentation/screens/conversations/conversation_tile_delegate.h"

#include "app/core/files/image_cache.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/reader_numbers.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_list_logic.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_list_model.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_icons.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_metrics.h"
#include "app/features/conversations/presentation/screens/conversations/tile_painting.h"
#include "app/features/messenger/domain/message_conventions.h"
#include "app/l10n/app_localizations.h"

#include <QPainter>
#include <QPointer>
#include <QStaticText>
#include <QStyle>

namespace zorva {

namespace m = conversations_metrics;
namespace icons = conversations_icons;
using RowKind = ConversationListModel::RowKind;

namespace {

// Built on first use and kept until the program ends. This and the fonts below are returned by
// reference so that their addresses stay fixed, which advanceOf and drawCentered rely on for their
// cache keys.
const QFont& titleFont()
{
    static const QFont f = AppFonts::inter(m::kTitlePx, 600);
    return f;
}
const QFont& previewFont()
{
    static const QFont f = AppFonts::inter(m::kPreviewPx, 400);
    return f;
}
const QFont& timeFont()
{
    static const QFont f = AppFonts::inter(m::kTimePx, 500);
    return f;
}
const QFont& badgeFont()
{
    static const QFont f = AppFonts::inter(m::kBadgePx, 700);
    return f;
}

// Physical rectangle of a logical one (x measured from the reading start) inside `row`.
QRect place(const QRect& row, const QRect& logical, Qt::LayoutDirection dir)
{
    // Left to right returns the rectangle as it is; right to left mirrors it within the row. In a
    // row at 0 that is 400 wide, a box at 10 that is 50 wide lands at 400 - 10 - 50 = 340.
    return QStyle::visualRect(dir, row, logical);
}

// Physical alignments: the painter flips a plain left or right in a right-to-left widget, which
// would push a text already placed on the mirrored side back to the far end of its box.
Qt::Alignment startAlign(Qt::LayoutDirection dir)
{
    return Qt::AlignAbsolute | (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
}
Qt::Alignment endAlign(Qt::LayoutDirection dir)
{
    return Qt::AlignAbsolute | (dir == Qt::RightToLeft ? Qt::AlignLeft : Qt::AlignRight);
}

// Names and messages keep their own reading order: an English preview in a right-to-left row must
// not show its final "?" at the start. The row's alignment is absolute, so only the order changes.
void drawNatural(QPainter& p, const QRect& box, int flags, const QString& text)
{
    const Qt::LayoutDirection before = p.layoutDirection();
    p.setLayoutDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    p.drawText(box, flags, text);
    p.setLayoutDirection(before);
}

// The width of a short text (a time, a count) in one of the row fonts: they repeat from row to row
// and paint to paint, and a pulse would spend most of its time shaping them again.
int advanceOf(const QFont& font, const QString& text)
{
    // The key is the font's address, not its value, so only the static row fonts may be passed in.
    // A temporary font could reuse an address seen before and get widths measured for another
    // font.
    static QHash<const QFont*, QHash<QString, int>> widths;
    QHash<QString, int>& known = widths[&font];
    // Dropping everything is enough of a limit: a lost width is simply measured again, and no font
    // keeps more than 1025 entries.
    if (known.size() > 1024)
        known.clear();
    const auto it = known.constFind(text);
    if (it != known.cend())
        return *it;
    const int width = QFontMetrics(font).horizontalAdvance(text);
    known.insert(text, width);
    return width;
}

// A short text (a time, a count) of one of the row fonts centred in `box` in the painter's pen,
// laid out once for the same reason.
void drawCentered(QPainter& p, const QRectF& box, const QFont& font, const QString& text)
{
    // Keyed by font address like the widths in advanceOf, with the same need for a font that
    // outlives the cache.
    static QHash<const QFont*, QHash<QString, QStaticText>> laidOut;
    QHash<QString, QStaticText>& known = laidOut[&font];
    if (known.size() > 1024)
        known.clear();
    auto it = known.find(text);
    if (it == known.end()) {
        QStaticText fresh(text);
        // Without this the class guesses the format from the text, and something that looks like
        // markup would be laid out as rich text.
        fresh.setTextFormat(Qt::PlainText);
        fresh.setPerformanceHint(QStaticText::AggressiveCaching);
        // Preparing with the row font makes size() below measure that font. The painter gets the
        // same font before drawing, so the stored layout is used as it is.
        fresh.prepare(QTransform(), font);
        it = known.insert(text, fresh);
    }
    const QSizeF size = it->size();
    p.setFont(font);
    // The point is the top left corner of the text, hence half its size off the centre: a text of
    // 30 by 16 centred on (100, 50) is drawn at (85, 42).
    p.drawStaticText(QPointF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2), *it);
}

void drawElided(QPainter& p, const QRect& box, const QString& text, const QFont& font, const QColor& color,
                Qt::Alignment align)
{
    // An elided line's ink stays inside its box.
    if (!tile_painting::renews(p, box))
        return;
    p.setFont(font);
    p.setPen(color);
    // Eliding shapes all of a text: a huge one is first cut to more than any row shows, its cut
    // marked, so it elides as fast as a short one and still ends in an ellipsis.
    const QString bounded = conventions::truncateQuote(text, m::kElideMaxChars);
    // Line breaks become spaces so that a message of several lines reads on as one instead of
    // stopping at its first line.
    const QString line = QFontMetrics(font).elidedText(QString(bounded).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                                       Qt::ElideRight, box.width());
    drawNatural(p, box, int(align | Qt::AlignVCenter | Qt::TextSingleLine), line);
}

QRect avatarBox(const QRect& r, Qt::LayoutDirection dir)
{
    // Centred in whatever height the row has, so the same box serves the tall and the dense rows:
    // a box of 50 in a row of 70 starts 10 below the top.
    const QRect logical(r.left() + m::kRowHPadding, r.top() + (r.height() - m::kAvatarBox) / 2, m::kAvatarBox,
                        m::kAvatarBox);
    return place(r, logical, dir);
}

}  // namespace

ConversationTileDelegate::ConversationTileDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QColor ConversationTileDelegate::accentFor(const QString& text, const QWidget* widget) const
{
    // Without an accent function each name gets the theme's primary colour.
    return accent_ ? accent_(text) : AppColors::of(widget).primary;
}

void ConversationTileDelegate::setImageCache(ImageCache* images, QWidget* viewport)
{
    // With both functions empty, avatarPicture returns a null image and paintConversation never
    // takes a picture for failed, so a picture address alone leaves the plain circle.
    if (!images) {
        images_ = {};
        failed_ = {};
        return;
    }
    QPointer<ImageCache> guard(images);
    // The functions hold a guarded pointer because they can outlive the cache. Once it is
    // destroyed they answer with a null image and with "not failed" instead of reaching into freed
    // memory.
    images_ = [guard](const QString& url) { return guard ? guard->image(url) : QImage(); };
    failed_ = [guard](const QString& url) { return guard && guard->hasFailed(url); };
    connect(images, &ImageCache::ready, viewport, qOverload<>(&QWidget::update));
    // A failure needs a repaint as much as a success does: it is what turns the empty circle into
    // one with a letter.
    connect(images, &ImageCache::failed, viewport, qOverload<>(&QWidget::update));
}

QImage ConversationTileDelegate::avatarPicture(const QString& url, double dpr) const
{
    if (url.isEmpty() || !images_)
        return {};
    // The pixel ratio is part of the key because the rounded picture is rendered for one density.
    // A window moved from a screen of ratio 1 to one of ratio 2 gets a new picture, not a
    // stretched one.
    const QString key = QString::number(dpr) + QLatin1Char(' ') + url;
    if (const QImage* round = roundPictures_.object(key))
        return *round;
    const QImage source = images_(url);
    // A missing picture is not stored, so each later paint asks again and picks it up once it has
    // loaded.
    if (source.isNull())
        return {};
    auto* round = new QImage(tile_painting::roundPicture(source, tile_painting::avatarInnerSide(m::kAvatarBox), dpr));
    // Inserting hands the pointer to the cache, which is free to delete it from then on, so the
    // result is a copy taken before that. The copy shares its pixels and costs little.
    const QImage copy = *round;
    roundPictures_.insert(key, round);
    return copy;
}

void ConversationTileDelegate::setSwipe(int row, double dx)
{
    swipeRow_ = row;
    // A negative row means no swipe, and its offset is forced to zero. A late tick of the spring
    // after the row was cleared therefore moves nothing.
    swipeDx_ = row < 0 ? 0 : dx;
}

ConversationTileDelegate::SwipeAction ConversationTileDelegate::swipeActionFor(double dx, bool rtl, bool pinned,
                                                                               bool archived, bool allowPin)
{
    if (dx == 0)
        return SwipeAction::None;
    // The offset is physical while the actions follow the reading direction. An offset of 30 is
    // towards the end in a left-to-right list and gives pin or unpin; in a right-to-left list the
    // same 30 is towards the start and gives archive or unarchive.
    const bool towardsEnd = (dx > 0) != rtl;
    if (towardsEnd) {
        if (!allowPin)
            return SwipeAction::None;
        return pinned ? SwipeAction::Unpin : SwipeAction::Pin;
    }
    return archived ? SwipeAction::Unarchive : SwipeAction::Archive;
}

// The height follows from the row's kind and never from its text, so no text has to be shaped to
// lay out the list. The painters count on these heights for their fixed line offsets.
QSize ConversationTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto kind = RowKind(index.data(ConversationListModel::KindRole).toInt());
    int h = m::kRowHeight;
    switch (kind) {
    case RowKind::ContactRequest: h = m::kRequestRowHeight; break;
    case RowKind::Archive:
    case RowKind::Analyst:
    case RowKind::Informer:
    case RowKind::Saved: h = m::kDenseRowHeight; break;
    case RowKind::Conversation: h = m::kRowHeight; break;
    case RowKind::SearchHeader: h = m::kSearchHeaderHeight; break;
    case RowKind::SearchResult: h = m::kSearchResultHeight; break;
    case RowKind::Top:
    case RowKind::Bottom: {
        const auto* model = qobject_cast<const ConversationListModel*>(index.model());
        // The first and last rows are spacers as high as the insets in the model's content, and
        // they collapse to nothing under any other model.
        h = !model ? 0 : kind == RowKind::Top ? model->content().topInset : model->content().bottomInset;
        break;
    }
    }
    return {option.rect.width() > 0 ? option.rect.width() : 320, h};
}

bool ConversationTileDelegate::pulses(const ConversationListModel& model, int row) const
{
    if (model.kind(row) != RowKind::Conversation)
        return false;
    const ConversationEntity& c = model.conversation(row);
    // Muting silences the pulse unless the last message is a system one: 3 unread in a muted
    // conversation do not pulse, but they do when lastMessageIsSystem is set. With nothing unread
    // there is no pulse either way.
    return c.unreadCount > 0 && (!c.isMuted || c.lastMessageIsSystem);
}

QRect ConversationTileDelegate::pulseArea(const ConversationListModel& model, int row, const QRect& rowRect) const
{
    const auto it = pulseAreas_.constFind(model.conversation(row).id);
    // Areas are stored relative to the row's corner and under the conversation's id, so they stay
    // right when the list scrolls or the row moves. Until the badge has been painted once, the
    // whole row is the answer.
    return it == pulseAreas_.cend() ? rowRect : it->translated(rowRect.topLeft());
}

void ConversationTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    const auto* model = qobject_cast<const ConversationListModel*>(index.model());
    if (!model)
        return;
    const QWidget* w = option.widget;
    const AppColorsExtension& colors = AppColors::of(w);
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QRect r = option.rect;
    const int row = index.row();
    const RowKind kind = model->kind(row);
    if (kind == RowKind::Top || kind == RowKind::Bottom) {
        // The painter was saved above, so this early way out has to restore it as well.
        p.restore();
        return;
    }

    if (kind == RowKind::Conversation && row == swipeRow_ && swipeDx_ != 0) {
        const bool rtl = option.direction == Qt::RightToLeft;
        // Uses the same rule as the swipe controller, with the same inputs, so the action shown
        // behind the row is the one its release reports.
        const SwipeAction action =
            swipeActionFor(swipeDx_, rtl, model->isPinned(row), model->isArchived(row), pinSwipeAllowed_);
        paintSwipeBackground(p, r.adjusted(m::kRowHMargin, 1, -m::kRowHMargin, -1), action, w);
        // From here on the shifted rectangle is the row: the card, the hover tint and the content
        // are all drawn from it and move together. The background above used the resting place,
        // and the opaque card hides it except in the strip the row has left.
        r.translate(int(swipeDx_), 0);
        p.setPen(Qt::NoPen);
        p.setBrush(colors.background);
        p.drawRoundedRect(r.adjusted(m::kRowHMargin, 1, -m::kRowHMargin, -1), m::kRowRadius, m::kRowRadius);
    }

    const bool interactive = kind != RowKind::SearchHeader;
    // Drawn after the shift and before the content, so the tint follows a swiped row and lies
    // under its text.
    if (interactive && (option.state & QStyle::State_MouseOver)) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(colors.primary, 0.08));
        p.drawRoundedRect(r.adjusted(m::kRowHMargin, 1, -m::kRowHMargin, -1), m::kRowRadius, m::kRowRadius);
    }

    switch (kind) {
    case RowKind::Conversation: paintConversation(p, r, *model, row, w); break;
    case RowKind::ContactRequest: paintRequest(p, r, *model, row, w); break;
    case RowKind::Archive:
    case RowKind::Analyst:
    case RowKind::Informer:
    case RowKind::Saved: paintFixed(p, r, *model, row, w); break;
    case RowKind::SearchHeader: paintSearchHeader(p, r, *model, w); break;
    case RowKind::SearchResult: paintSearchResult(p, r, *model, row, w); break;
    case RowKind::Top:
    case RowKind::Bottom: break;
    }
    p.restore();
}

void ConversationTileDelegate::paintSwipeBackground(QPainter& p, const QRect& r, SwipeAction action,
                                                    const QWidget* w) const
{
    if (action == SwipeAction::None)
        return;
    const AppColorsExtension& colors = AppColors::of(w);
    const AppLocalizations* t = AppLocalizations::of(w);
    QColor tint;
    QColor ink;
    char32_t glyph = 0;
    QString label;
    switch (action) {
    case SwipeAction::Pin:
    case SwipeAction::Unpin:
        tint = withOpacity(colors.primary, 0.16);
        ink = colors.primary;
        glyph = icons::pin;
        label = t ? (action == SwipeAction::Pin ? t->messengerPin() : t->messengerUnpin()) : QString();
        break;
    case SwipeAction::Archive:
        tint = withOpacity(QColor(0xFF, 0x98, 0x00), 0.16);
        ink = QColor(0xFF, 0x98, 0x00);
        glyph = icons::archive;
        label = t ? t->messengerArchive() : QString();
        break;
    case SwipeAction::Unarchive:
        tint = withOpacity(colors.success, 0.16);
        ink = colors.success;
        glyph = icons::unarchive;
        label = t ? t->messengerUnarchive() : QString();
        break;
    case SwipeAction::None: return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(r, m::kRowRadius, m::kRowRadius);
    // The mark sits on the side the row moved away from.
    const bool onLeft = swipeDx_ > 0;
    const int slot = 96;
    // A rectangle's right() is its last pixel, hence the + 1. In a row from 0 to 399 the right
    // slot starts at 399 - 96 + 1 = 304 and ends exactly at 399.
    const QRect area =
        onLeft ? QRect(r.left(), r.top(), slot, r.height()) : QRect(r.right() - slot + 1, r.top(), slot, r.height());
    // The 11 is half the icon's side. The icon covers 12 to 34 below the top, which leaves the
    // label its own band from 36 to 54.
    paintIcon(p, QRectF(area.center().x() - 11, area.top() + 12, 22, 22), glyph, 22, ink);
    p.setPen(ink);
    p.setFont(AppFonts::inter(12, 600));
    p.drawText(QRect(area.left(), area.top() + 36, area.width(), 18), Qt::AlignCenter, label);
}

// The trailing column is laid out before the texts because it decides how much room they get: time
// and marks shorten the title, the badge shortens the preview. Horizontal places are counted from
// the reading start and mirrored at the moment of drawing.
void ConversationTileDelegate::paintConversation(QPainter& p, const QRect& r, const ConversationListModel& model,
                                                 int row, const QWidget* w) const
{
    const AppColorsExtension& colors = AppColors::of(w);
    const AppLocalizations* t = AppLocalizations::of(w);
    const Qt::LayoutDirection dir = w ? w->layoutDirection() : Qt::LeftToRight;
    const ConversationEntity& c = model.conversation(row);
    const auto& content = model.content();
    const bool pinned = model.isPinned(row);

    // Drawn in its own reading order, and without direction controls that would reorder it.
    const QString name = t ? conversationTitle(c, *t) : c.name.value_or(c.otherUserName.value_or(QString()));
    const QString title = isolatedName(name);

    // Avatar.
    const QRect av = avatarBox(r, dir);
    if (c.type == ConversationEntity::kAiAnalyst) {
        tile_painting::paintAvatar(p, av, colors.primary, {}, icons::sparkle);
    } else {
        // The colour comes from the name without its direction controls, so invisible characters
        // cannot give the same name another colour.
        const QColor accent = accentFor(withoutBidiControls(name), w);
        const bool group = c.type == ConversationEntity::kGroup;
        // Groups and channels have a picture of their own; any other type shows that of the other
        // user.
        const bool shared = group || c.type == ConversationEntity::kChannel;
        const QString url = (shared ? c.avatarUrl : c.otherUserAvatar).value_or(QString());
        // While the picture loads the circle keeps its plain gradient (no letter flashing by); a
        // picture that cannot be loaded leaves the letter, never an empty circle.
        const bool letter = url.isEmpty() || (failed_ && failed_(url));
        tile_painting::paintAvatar(p, av, accent, letter ? nameInitial(name) : QString(),
                                   letter && group ? icons::group : 0, true,
                                   avatarPicture(url, w ? w->devicePixelRatioF() : 1.0));
    }

    // Trailing column.
    const bool missed = hasMissedCall(c, content.currentUserId, t ? t->messengerMissedCall() : QString());
    TrailingColumn trailing = trailingColumn(c, pinned, missed);
    const QString language = t ? t->localeName() : QStringLiteral("en");
    trailing.time = readerDigits(trailing.time, language);
    // Preview, or the member count of a quiet group.
    std::optional<QString> subtitle;
    if (t) {
        subtitle = conversationPreview(c, content.currentUserId, *t);
        // Only a group falls back to its member count. Another conversation without a preview has
        // no subtitle and becomes a one-line row unless it carries a badge.
        if (!subtitle && c.type == ConversationEntity::kGroup)
            subtitle = t->participantsCount(c.participantCount);
    }

    // Both edges are measured from the row's start, not from the viewport, which is why r.left()
    // is added wherever a rectangle is built. Leaving it out would pin the text in place while the
    // row is swiped.
    const int textStart = m::kRowHPadding + m::kAvatarBox + m::kAvatarTextGap;
    const int right = r.width() - m::kRowHPadding - 4;
    // A row without a second line keeps its title level with the avatar.
    const bool twoLines = subtitle || trailing.badge != TrailingColumn::Badge::none;
    // The text line is 20 high, so in a row of 72 a lone title starts at (72 - 20) / 2 = 26
    // instead of 13.
    const int line1 = twoLines ? r.top() + 13 : r.top() + (r.height() - 20) / 2;
    const int line2 = r.top() + 37;

    int trailingWidth = 0;
    if (!trailing.time.isEmpty()) {
        const QFontMetrics fm(timeFont());
        const int timeW = advanceOf(timeFont(), trailing.time);
        // x moves from the end of the row towards its start: first past the time, then past each
        // mark and its gap of 4. The marks belong to the time, so a row without a time shows
        // neither of them.
        int x = right - timeW;
        p.setFont(timeFont());
        p.setPen(trailing.badge == TrailingColumn::Badge::unread || trailing.badge == TrailingColumn::Badge::missedCall
                     ? colors.primary
                     : colors.textSecondary);
        // Its ink stays within the font's height in the middle of the line.
        const QRect ink(r.left() + x - 1, line1 + (20 - fm.height()) / 2 - 1, timeW + 2, fm.height() + 2);
        if (tile_painting::renews(p, place(r, ink, dir)))
            drawCentered(p, place(r, QRect(r.left() + x, line1, timeW, 20), dir), timeFont(), trailing.time);
        trailingWidth = timeW;
        if (trailing.muteMark) {
            x -= m::kMarkPx + 4;
            paintIcon(p, place(r, QRect(r.left() + x, line1 + 3, m::kMarkPx, m::kMarkPx), dir), icons::volumeOff,
                      m::kMarkPx, colors.textSecondary);
        }
        if (trailing.pinMark) {
            x -= m::kMarkPx + 4;
            paintIcon(p, place(r, QRect(r.left() + x, line1 + 3, m::kMarkPx, m::kMarkPx), dir), icons::pin, m::kMarkPx,
                      colors.textSecondary);
        }
        // Everything between x and the end edge is taken: with the edge at 380, a time 40 wide and
        // one mark of 14, x stops at 380 - 40 - 18 = 322 and the width is 58.
        trailingWidth = right - x;
    }

    int badgeWidth = 0;
    if (trailing.badge != TrailingColumn::Badge::none) {
        const bool isMissed = trailing.badge == TrailingColumn::Badge::missedCall;
        // A missed call counts as 1 here, whatever the number of unread messages.
        const QString number = readerNumber(isMissed ? 1 : trailing.unread, language);
        const int iconW = isMissed ? 14 : 0;
        // The 14 is the padding of both ends together. A number 20 wide needs 34, or 48 with the
        // missed call icon, and the minimum applies when it is larger.
        badgeWidth = std::max(m::kBadgeMinWidth, advanceOf(badgeFont(), number) + 14 + iconW);
        const QRect logical(r.left() + right - badgeWidth, line2 + 1, badgeWidth, m::kBadgeHeight);
        const QRectF pill = place(r, logical, dir);
        // Only the badges drawn with pulse_ are recorded. The area is grown by the reach of the
        // glow, or its edge would be left behind when just this area is repainted. Taking off the
        // corner of r, which includes any swipe shift, keeps the stored place that of a row at
        // rest.
        if (isMissed || trailing.badge == TrailingColumn::Badge::unread)
            pulseAreas_.insert(c.id,
                               pill.toAlignedRect()
                                   .adjusted(-tile_painting::kPillGlowReach, -tile_painting::kPillGlowReach,
                                             tile_painting::kPillGlowReach, tile_painting::kPillGlowReach)
                                   .translated(-r.topLeft()));
        if (isMissed) {
            tile_painting::paintPill(p, pill, colors.error, colors.warning, colors.error, pulse_);
            // The icon stays on the physical left in both directions, and the number below is
            // centred in what remains to its right.
            paintIcon(p, QRectF(pill.left() + 5, pill.top() + 3, 14, 14), icons::phoneMissed, 13, Qt::white);
            p.setPen(Qt::white);
            drawCentered(p, pill.adjusted(iconW + 2, 0, -2, 0), badgeFont(), number);
        } else if (trailing.badge == TrailingColumn::Badge::unreadMuted) {
            // The muted badge gets a fixed 0 in place of pulse_, so it looks the same at each step
            // of the animation.
            tile_painting::paintPill(p, pill, colors.textSecondary, colors.textSecondary, QColor(), 0);
            p.setPen(Qt::white);
            drawCentered(p, pill, badgeFont(), number);
        } else {
            tile_painting::paintPill(p, pill, colors.primary, colors.primaryDark, colors.primary, pulse_);
            p.setPen(Qt::white);
            drawCentered(p, pill, badgeFont(), number);
        }
    }

    // Title.
    const int titleWidth = std::max(0, right - textStart - (trailingWidth ? trailingWidth + 8 : 0));
    // A narrow row can leave no room at all; the width is held at zero then, so the title's
    // rectangle is never negative.
    drawElided(p, place(r, QRect(r.left() + textStart, line1, titleWidth, 20), dir), title, titleFont(),
               colors.textPrimary, startAlign(dir));

    if (subtitle) {
        // Only the badge shares this line, so a preview can run longer than the title above it.
        const int previewWidth = std::max(0, right - textStart - (badgeWidth ? badgeWidth + 8 : 0));
        drawElided(p, place(r, QRect(r.left() + textStart, line2, previewWidth, 20), dir), *subtitle, previewFont(),
                   colors.textSecondary, startAlign(dir));
    }
}

void ConversationTileDelegate::paintRequest(QPainter& p, const QRect& r, const ConversationListModel& model, int row,
                                            const QWidget* w) const
{
    const AppColorsExtension& colors = AppColors::of(w);
    const AppLocalizations* t = AppLocalizations::of(w);
    const Qt::LayoutDirection dir = w ? w->layoutDirection() : Qt::LeftToRight;
    const QJsonObject& request = model.object(row);
    // Without localized strings the row keeps its avatar and buttons, and its texts stay empty.
    const ContactRequestRow texts = t ? contactRequestRow(request, *t) : ContactRequestRow{};
    const QString avatar = request.value(QStringLiteral("senderAvatar")).toString();
    tile_painting::paintAvatar(p, avatarBox(r, dir), accentFor(texts.ringKey, w), texts.letter, 0, true,
                               avatarPicture(avatar, w ? w->devicePixelRatioF() : 1.0));
    const QString name = isolatedName(texts.name);
    const QString& subtitle = texts.subtitle;

    const int textStart = m::kRowHPadding + m::kAvatarBox + m::kAvatarTextGap;
    // This is the room requestButtonRect uses, counted from the end of the row, and the two have
    // to change together, or long names run under the buttons.
    const int buttons = 2 * m::kRequestButton + m::kRequestButtonGap + m::kRowHPadding + 4;
    const int width = std::max(0, r.width() - textStart - buttons - 8);
    drawElided(p, place(r, QRect(r.left() + textStart, r.top() + 13, width, 20), dir), name, titleFont(),
               colors.textPrimary, startAlign(dir));
    drawElided(p, place(r, QRect(r.left() + textStart, r.top() + 37, width, 20), dir), subtitle, previewFont(),
               colors.textSecondary, startAlign(dir));

    // Accept, then reject, at the end of the row.
    const QRect accept = requestButtonRect(r, Hit::Accept, dir);
    const QRect reject = requestButtonRect(r, Hit::Reject, dir);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(colors.primary, 0.16));
    p.drawEllipse(accept);
    paintIcon(p, accept, icons::check, 20, colors.primary);
    p.setBrush(withOpacity(colors.error, 0.14));
    p.drawEllipse(reject);
    paintIcon(p, reject, icons::close, 20, colors.error);
}

// Both paintRequest and hitTest take their places from here, so what is drawn and what is hit
// cannot drift apart.
QRect ConversationTileDelegate::requestButtonRect(const QRect& r, Hit button, Qt::LayoutDirection dir)
{
    const int y = r.top() + (r.height() - m::kRequestButton) / 2;
    // Reject sits at the end and accept just before it. With a row of 400, buttons of 36, a gap of
    // 8 and a padding of 12, reject starts at 400 - 12 - 4 - 36 = 348 and accept at 348 - 8 - 36 =
    // 304.
    const int rejectX = r.width() - m::kRowHPadding - 4 - m::kRequestButton;
    const int x = button == Hit::Reject ? rejectX : rejectX - m::kRequestButtonGap - m::kRequestButton;
    return place(r, QRect(r.left() + x, y, m::kRequestButton, m::kRequestButton), dir);
}

ConversationTileDelegate::Hit ConversationTileDelegate::hitTest(const QRect& r, const QModelIndex& index,
                                                                const QPoint& pos, Qt::LayoutDirection dir) const
{
    if (RowKind(index.data(ConversationListModel::KindRole).toInt()) != RowKind::ContactRequest)
        return Hit::None;
    // Each circle's square is grown by 3 on all sides to make it easier to hit. Accept is tried
    // first and wins where the grown squares overlap. The point has to be in the same coordinates
    // as r.
    for (const Hit button : {Hit::Accept, Hit::Reject})
        if (requestButtonRect(r, button, dir).adjusted(-3, -3, 3, 3).contains(pos))
            return button;
    return Hit::None;
}

void ConversationTileDelegate::paintFixed(QPainter& p, const QRect& r, const ConversationListModel& model, int row,
                                          const QWidget* w) const
{
    const AppColorsExtension& colors = AppColors::of(w);
    const AppLocalizations* t = AppLocalizations::of(w);
    const Qt::LayoutDirection dir = w ? w->layoutDirection() : Qt::LeftToRight;
    QString title;
    QString subtitle;
    char32_t glyph = 0;
    QColor accent = colors.primary;
    switch (model.kind(row)) {
    case RowKind::Archive:
        glyph = icons::archive;
        accent = colors.textSecondary;
        title = t ? t->messengerArchivedSection() : QString();
        subtitle = readerNumber(model.content().archivedCount, t ? t->localeName() : QStringLiteral("en"));
        break;
    case RowKind::Analyst:
        glyph = icons::sparkle;
        accent = QColor(0x8B, 0x5C, 0xF6);
        title = t ? t->aiAnalystTitle() : QString();
        subtitle = t ? t->aiAnalystSubtitle() : QString();
        break;
    case RowKind::Informer:
        glyph = icons::radar;
        accent = QColor(0x10, 0xB9, 0x81);
        title = t ? t->informerBotTitle() : QStringLiteral("Informer");
        subtitle = t ? t->informerBotSubtitle() : QString();
        break;
    case RowKind::Saved:
        glyph = icons::bookmark;
        accent = colors.primary;
        title = t ? t->savedTitle() : QString();
        subtitle = t ? t->savedSubtitle() : QString();
        break;
    // Any other kind leaves before anything is painted, since it has neither a glyph nor texts
    // here.
    default: return;
    }
    tile_painting::paintAvatar(p, avatarBox(r, dir), accent, {}, glyph, model.kind(row) != RowKind::Archive);
    const int textStart = m::kRowHPadding + m::kAvatarBox + m::kAvatarTextGap;
    // These rows have no trailing column, so both lines run to the padding at the far end. Their
    // offsets of 10 and 31 are tighter than the 13 and 37 of a conversation because the rows use
    // the dense height.
    const int width = std::max(0, r.width() - textStart - m::kRowHPadding);
    drawElided(p, place(r, QRect(r.left() + textStart, r.top() + 10, width, 20), dir), title, titleFont(),
               colors.textPrimary, startAlign(dir));
    drawElided(p, place(r, QRect(r.left() + textStart, r.top() + 31, width, 20), dir), subtitle, previewFont(),
               colors.textSecondary, startAlign(dir));
}

void ConversationTileDelegate::paintSearchHeader(QPainter& p, const QRect& r, const ConversationListModel& model,
                                                 const QWidget* w) const
{
    const AppColorsExtension& colors = AppColors::of(w);
    const AppLocalizations* t = AppLocalizations::of(w);
    const Qt::LayoutDirection dir = w ? w->layoutDirection() : Qt::LeftToRight;
    const auto& content = model.content();
    // While the search runs the header says so; the number of hits appears only once it has ended.
    const QString text = !t         ? QString()
        : content.searchingMessages ? t->messengerSearchInMessages()
                                    : t->messengerFoundInMessages(content.messageResults.size());
    p.setPen(QPen(withOpacity(colors.border, 0.6), 1));
    // The line is inset equally at both ends, so it needs no mirroring, unlike the icon and the
    // text below.
    p.drawLine(r.left() + m::kRowHPadding, r.top() + 2, r.right() - m::kRowHPadding, r.top() + 2);
    const QRect icon = place(r, QRect(r.left() + m::kRowHPadding + 4, r.top() + 10, 18, 18), dir);
    paintIcon(p, icon, icons::message, 18, colors.textSecondary);
    drawElided(p, place(r, QRect(r.left() + m::kRowHPadding + 30, r.top() + 8, r.width() - 60, 22), dir), text,
               AppFonts::inter(13, 600), colors.textSecondary, startAlign(dir));
}

void ConversationTileDelegate::paintSearchResult(QPainter& p, const QRect& r, const ConversationListModel& model,
                                                 int row, const QWidget* w) const
{
    const AppColorsExtension& colors = AppColors::of(w);
    const Qt::LayoutDirection dir = w ? w->layoutDirection() : Qt::LeftToRight;
    const AppLocalizations* t = AppLocalizations::of(w);
    // The title, time and preview of a hit are all built with the localized strings, so without
    // them the row stays blank.
    if (!t)
        return;
    const SearchHitRow hit =
        searchHitRow(model.object(row), model.searchHitConversation(row), model.content().currentUserId, *t);
    const QString time = readerDigits(hit.time, t->localeName());

    const QRect icon = place(r, QRect(r.left() + m::kRowHPadding + 8, r.top() + 12, 28, 28), dir);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(colors.primary, 0.12));
    p.drawEllipse(icon);
    paintIcon(p, icon, icons::chatBubble, 16, colors.primary);

    const int textStart = m::kRowHPadding + 48;
    const QFontMetrics tf(timeFont());
    // The 8 is the gap to the title. The time is aligned to the end of its box, so the gap falls
    // on the title's side, and a hit without a time gives its title the full width.
    const int timeW = time.isEmpty() ? 0 : tf.horizontalAdvance(time) + 8;
    const int width = std::max(0, r.width() - textStart - m::kRowHPadding - timeW);
    drawElided(p, place(r, QRect(r.left() + textStart, r.top() + 8, width, 18), dir), hit.title,
               AppFonts::inter(13, 600), colors.textPrimary, startAlign(dir));
    if (!time.isEmpty()) {
        p.setFont(timeFont());
        p.setPen(colors.textSecondary);
        p.drawText(place(r, QRect(r.right() - m::kRowHPadding - timeW, r.top() + 8, timeW, 18), dir),
                   int(endAlign(dir) | Qt::AlignVCenter), time);
    }
    // At most two lines of the message, plain text.
    p.setFont(previewFont());
    p.setPen(colors.textSecondary);
    const QFontMetrics fm(previewFont());
    // The time takes room from the title's line only, so its width is added back here for the
    // message below.
    const QRect body = place(r, QRect(r.left() + textStart, r.top() + 27, width + timeW, 2 * fm.lineSpacing()), dir);
    QString first = hit.preview.left(400);
    first.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The longest prefix that fits; a hit's preview may be a few hundred characters, so halve instead of
    // measuring every prefix on every paint.
    int lo = 0;
    // The prefix of length lo always fits, starting from the empty one, and no answer lies above
    // hi. If 5 of 8 characters fit, 4 fits, 6 is too wide and 5 fits, which ends the search. For
    // 400 characters that is at most nine measurements.
    int hi = int(first.size());
    while (lo < hi) {
        // The + 1 rounds up so that each round makes progress: with lo 3 and hi 4, rounding down
        // would try 3 again and never finish.
        const int mid = (lo + hi + 1) / 2;
        if (fm.horizontalAdvance(first.left(mid)) > body.width())
            hi = mid - 1;
        else
            lo = mid;
    }
    const int cut = lo;
    // The cut falls between characters, not words, so a word can start on the first line and go on
    // in the second.
    const QString lineA = first.left(cut);
    // Trimming drops the space left at the cut, which would indent the second line. When the whole
    // text fits above, this is empty and the second line is not drawn.
    const QString lineB = fm.elidedText(first.mid(cut).trimmed(), Qt::ElideRight, body.width());
    drawNatural(p, QRect(body.left(), body.top(), body.width(), fm.lineSpacing()),
                int(startAlign(dir) | Qt::TextSingleLine), lineA);
    if (!lineB.isEmpty())
        drawNatural(p, QRect(body.left(), body.top() + fm.lineSpacing(), body.width(), fm.lineSpacing()),
                    int(startAlign(dir) | Qt::TextSingleLine), lineB);
}

}  // namespace zorva
