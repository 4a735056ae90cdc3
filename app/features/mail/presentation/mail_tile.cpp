/*
 * Paints one row of the mail list and gives its height. paint() asks the model for the row's item:
 * without one it draws a spinner timed by the clock, otherwise it works from back to front, from
 * the delete background through fill, divider and avatar to the text lines, the date and the clip.
 * Avatar and text boxes are worked out for left-to-right and mirrored by place(). Colours and
 * language come from the view, the swipe offset from the optional SwipeToDismiss.
 */
#include "app/features/mail/presentation/mail_tile.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/swipe_to_dismiss.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/reader_numbers.h"
#include "app/features/mail/presentation/mail_format.h"
#include "app/features/mail/presentation/mail_list_model.h"
#include "app/features/mail/presentation/mail_metrics.h"
#include "app/l10n/localization_scope.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace zorva {

namespace m = mail_metrics;

MailTile::MailTile(Clock& clock, QWidget* view) : QStyledItemDelegate(view), clock_(clock), view_(view) {}

QString MailTile::avatarLetter(const QString& from) { return nameInitial(from); }

// The loading row is known here by LoadingRole but in paint() by a missing item, so the model has
// to keep the two in step.
QSize MailTile::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool loading = index.data(MailListModel::LoadingRole).toBool();
    return {option.rect.width(), loading ? m::kLoadingRowHeight : m::kRowHeight};
}

void MailTile::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cast gives null for a model of another class, such as a proxy, and the row is then drawn
    // as a spinner.
    const auto* model = qobject_cast<const MailListModel*>(index.model());
    const MailListItemEntity* item = model ? model->itemAt(index.row()) : nullptr;
    const AppColorsExtension& colors = AppColors::of(view_);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    if (!item) {
        const QRectF ring(row.center().x() - 10, row.center().y() - 10, 20, 20);
        // The remainder over the cycle length gives a phase from 0 up to, but not including, 1:
        // with a cycle of 1000 ms, 2250 ms would give 0.25. The arc moves on only when the row is
        // painted again, which this method does not ask for.
        paintSpinnerArc(*painter, ring,
                        (clock_.monotonicMs() % ProgressSpinner::kCycleMs) / qreal(ProgressSpinner::kCycleMs),
                        colors.primary, 2.5);
        painter->restore();
        return;
    }
    const qreal offset = swipe_ ? swipe_->offsetOf(index) : 0.0;
    if (offset != 0)
        SwipeToDismiss::paintBackground(*painter, row, offset, m::kDeleteGlyph, colors.error, option.direction);
    // The background above stays at the row's own place; what follows is laid out from box, so the
    // content moves with the swipe.
    QRect box = row.translated(int(offset), 0);
    painter->fillRect(box, colors.background);
    // Both tints are translucent and lie over the fill, so a row that is hovered and focused shows
    // them added together.
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(box, withOpacity(colors.primary, 0.06));
    if (option.state & QStyle::State_HasFocus)
        painter->fillRect(box, withOpacity(colors.primary, 0.1));
    painter->setPen(withOpacity(colors.border, 0.6));
    painter->drawLine(box.left() + m::kRowPadding + m::kAvatar + m::kAvatarGap, box.bottom(), box.right(),
                      box.bottom());

    const bool rtl = option.direction == Qt::RightToLeft;
    // Mirrors a rectangle inside box. With box from 0 to 399, a rectangle from 16 to 55 moves to
    // 344 to 383, so it keeps its width and its 16 pixel margin, now on the right.
    auto place = [&](QRect r) {
        return rtl ? QRect(box.left() + box.right() - r.right(), r.top(), r.width(), r.height()) : r;
    };
    const QRect avatar =
        place(QRect(box.left() + m::kRowPadding, box.center().y() - m::kAvatar / 2, m::kAvatar, m::kAvatar));
    painter->setPen(Qt::NoPen);
    painter->setBrush(withOpacity(colors.primary, 0.16));
    painter->drawEllipse(avatar);
    painter->setPen(colors.primary);
    painter->setFont(AppFonts::inter(16, 700));
    painter->drawText(avatar, Qt::AlignCenter, avatarLetter(item->from));

    const int textLeft = box.left() + m::kRowPadding + m::kAvatar + m::kAvatarGap;
    const int trailingLeft = box.right() - m::kRowPadding - m::kTrailingWidth;
    // A very narrow row would make this negative, so it is held at 0.
    const int textWidth = std::max(0, trailingLeft - 8 - textLeft);
    const int weight = item->seen ? 400 : 700;
    const QFont fromFont = AppFonts::inter(m::kFromSize, weight);
    const QFont subjectFont = AppFonts::inter(m::kSubjectSize, weight);
    const QFont smallFont = AppFonts::inter(m::kSmallSize, 400);
    const int lineGap = 2;
    const int fromH = QFontMetrics(fromFont).height();
    const int subjectH = QFontMetrics(subjectFont).height();
    const int smallH = QFontMetrics(smallFont).height();
    int top = box.center().y() - (fromH + subjectH + smallH + 2 * lineGap) / 2;
    // AlignAbsolute keeps left and right literal. Without it the painter would swap them for
    // right-to-left text, because line() sets the layout direction for each text.
    const Qt::Alignment lead = Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    // Each call moves top down by its height and the gap, so the order of the calls is the order
    // on screen. Line breaks become spaces to keep the text on one line before it is cut to
    // textWidth.
    auto line = [&](const QString& text, const QFont& font, const QColor& color, int height) {
        painter->setFont(font);
        painter->setPen(color);
        const QString shown = QFontMetrics(font).elidedText(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                                            Qt::ElideRight, textWidth);
        // Each text runs in its own direction; only its place follows the window's.
        painter->setLayoutDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        painter->drawText(place(QRect(textLeft, top, textWidth, height)), lead, shown);
        top += height + lineGap;
    };
    // Sender and subject are the sender's text: drawn in the order they are stored, each line in
    // its own direction, so no control can reverse them.
    line(withoutBidiControls(item->from), fromFont, colors.textPrimary, fromH);
    line(withoutBidiControls(item->subject), subjectFont, colors.textPrimary, subjectH);
    line(item->snippet, smallFont, colors.textSecondary, smallH);

    const Qt::Alignment trail = Qt::AlignVCenter | (rtl ? Qt::AlignLeft : Qt::AlignRight);
    // With a clip, date and clip are centred as a pair. For a smallH of 16 the date runs from 18
    // to 2 above the centre and the clip from 2 to 18 below it; alone, the date starts 8 above.
    const int dateTop = box.center().y() - (item->hasAttachments ? smallH + 2 : smallH / 2);
    painter->setFont(smallFont);
    painter->setPen(colors.textSecondary);
    painter->drawText(place(QRect(trailingLeft, dateTop, m::kTrailingWidth, smallH)), trail,
                      readerDigits(mail_format::listDate(item->date, clock_.now()), languageCodeOf(view_)));
    if (item->hasAttachments) {
        painter->setFont(AppFonts::icons(16));
        const char32_t clip = m::kClipGlyph;
        painter->drawText(place(QRect(trailingLeft, dateTop + smallH + 4, m::kTrailingWidth, 16)), trail,
                          QString::fromUcs4(&clip, 1));
    }
    painter->restore();
}

}  // namespace zorva
