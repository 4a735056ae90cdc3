/*
 * Keeps a group's topics in a vector for list views and paints each one as a card. Changes to the
 * vector notify the views: resets, inserts and removals sit between begin and end calls, and a
 * replacement emits dataChanged. The delegate takes the Topic straight from the model instead of
 * through data(), which answers the title alone. Its paint places the icon box, then the trailing
 * column, and fits the text into what remains.
 */
#include "app/features/groups/presentation/widgets/topics_model.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/swipe_to_dismiss.h"
#include "app/core/utils/reader_numbers.h"
#include "app/features/groups/presentation/widgets/groups_metrics.h"
#include "app/l10n/localization_scope.h"

#include <QPainter>

namespace zorva {

namespace m = groups_metrics;

void TopicsModel::reset(std::vector<Topic> topics)
{
    beginResetModel();
    topics_ = std::move(topics);
    endResetModel();
}

void TopicsModel::append(Topic topic)
{
    // Must come before the push_back, because rowCount() follows the vector: with three topics,
    // first and last are both 3, the index the new row will get.
    beginInsertRows({}, rowCount(), rowCount());
    topics_.push_back(std::move(topic));
    endInsertRows();
}

void TopicsModel::removeRowAt(int row)
{
    // Makes the -1 that rowOf returns for an unlisted id a harmless argument.
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows({}, row, row);
    topics_.erase(topics_.begin() + row);
    endRemoveRows();
}

// Searches linearly; if an id occurs twice, the first row wins.
int TopicsModel::rowOf(const QString& topicId) const
{
    for (std::size_t i = 0; i < topics_.size(); ++i)
        if (topics_[i].id == topicId)
            return int(i);
    return -1;
}

// `change` receives the stored topic and returns the complete replacement, so fields it does not
// copy over are lost. It runs only when the id is listed, and it must not add or remove rows,
// since the row number is found beforehand.
bool TopicsModel::update(const QString& topicId, const std::function<Topic(const Topic&)>& change)
{
    const int row = rowOf(topicId);
    if (row < 0)
        return false;
    topics_[std::size_t(row)] = change(topics_[std::size_t(row)]);
    emit dataChanged(index(row), index(row));
    return true;
}

// The list is flat, so a valid parent has no children.
int TopicsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(topics_.size()); }

QVariant TopicsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole)
        return topic(index.row()).title;
    return {};
}

TopicDelegate::TopicDelegate(Context context, QObject* parent)
    : QStyledItemDelegate(parent), context_(std::move(context))
{
}

QSize TopicDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), m::kTopicRowHeight + m::kTopicGap);
}

// Without message content the three strings stay empty, while an empty content string still gets a
// sender label. With `me` unset no message counts as own.
TopicDelegate::Line TopicDelegate::lineOf(const Topic& topic, const std::optional<QString>& me, const QString& you)
{
    if (!topic.lastMessageContent)
        return {};
    Line line;
    const bool own = topic.lastMessageSenderId && me && *topic.lastMessageSenderId == *me;
    QString label;
    if (own) {
        // Read is tested first and wins even if the delivered flag is false; an unread message is
        // "sent" until that flag is set.
        line.tick = topic.lastMessageIsRead ? QStringLiteral("read")
            : !topic.lastMessageIsDelivered ? QStringLiteral("sent")
                                            : QStringLiteral("delivered");
        label = you;
    } else if (topic.lastMessageSenderName) {
        // Keeps the part before the first space, so "Anna Maria" becomes "Anna".
        label = topic.lastMessageSenderName->section(QLatin1Char(' '), 0, 0);
    }
    // The lone space still separates the tick from the text when there is no label.
    line.sender = label.isEmpty() ? QStringLiteral(" ") : QStringLiteral(" ") + label + QStringLiteral(": ");
    line.text = *topic.lastMessageContent;
    return line;
}

void TopicDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A view showing the topics through a proxy model would fail this cast and draw nothing.
    const auto* model = qobject_cast<const TopicsModel*>(index.model());
    if (!model)
        return;
    const Topic& topic = model->topic(index.row());
    const QWidget* view = option.widget;
    const AppColorsExtension& c = AppColors::of(view);
    const bool rtl = option.direction == Qt::RightToLeft;
    QRect row = option.rect.adjusted(m::kPagePadding, 0, -m::kPagePadding, -m::kTopicGap);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const qreal offset = context_.swipe ? context_.swipe->offsetOf(index) : 0;
    if (offset != 0) {
        // The background uses the resting rectangle, so it has to be painted before the row is
        // moved. Everything below measures from the shifted row.
        SwipeToDismiss::paintBackground(*p, row, offset, 0xE872, c.error, option.direction);
        row.translate(int(offset), 0);
    }
    p->setPen(Qt::NoPen);
    p->setBrush(option.state & QStyle::State_MouseOver ? lerpColor(c.card, c.textPrimary, 0.04) : c.card);
    p->drawRoundedRect(row, 12, 12);

    const int pad = 12;
    // QRect::right() is the last pixel inside, hence the + 1: with it at 343, the box starts at
    // 343 - 12 - 40 + 1 = 292 and ends at 331, leaving 12 pixels.
    const QRect iconBox(rtl ? row.right() - pad - m::kTopicIconBox + 1 : row.left() + pad,
                        row.top() + (row.height() - m::kTopicIconBox) / 2, m::kTopicIconBox, m::kTopicIconBox);
    p->setBrush(withOpacity(c.primary, 0.12));
    p->drawRoundedRect(iconBox, 10, 10);
    p->setPen(c.textPrimary);
    p->setFont(AppFonts::inter(20));
    p->drawText(iconBox, Qt::AlignCenter, topic.icon);

    // Trailing column: time over the unread badge.
    const QString time =
        topics::timeLabel(topic.lastMessageAt, context_.now ? context_.now() : QDateTime::currentDateTime());
    const QFont timeFont = AppFonts::inter(12);
    // Unread topics reserve at least 24 pixels, even when the time is short or empty.
    const int trailingWidth = qMax(QFontMetrics(timeFont).horizontalAdvance(time), topic.unreadCount > 0 ? 24 : 0);
    const int trailingX = rtl ? row.left() + pad : row.right() - pad - trailingWidth + 1;
    if (!time.isEmpty()) {
        p->setFont(timeFont);
        p->setPen(c.textSecondary);
        p->drawText(QRect(trailingX, row.top() + 14, trailingWidth, 16), Qt::AlignCenter, time);
    }
    if (topic.unreadCount > 0) {
        const QString count = readerNumber(topic.unreadCount, languageCodeOf(view));
        const QFont badgeFont = AppFonts::inter(11, 700);
        // The minimum equals the badge's height of 20, so with radius 10 a single digit sits in a
        // circle and longer numbers widen it to a pill.
        const int w = qMax(20, QFontMetrics(badgeFont).horizontalAdvance(count) + 10);
        const QRect badge(rtl ? trailingX : trailingX + trailingWidth - w, row.top() + 38, w, 20);
        p->setPen(Qt::NoPen);
        p->setBrush(c.primary);
        p->drawRoundedRect(badge, 10, 10);
        p->setPen(Qt::white);
        p->setFont(badgeFont);
        p->drawText(badge, Qt::AlignCenter, count);
    }

    // These are the left and right edges in both directions, not where reading starts: in
    // right-to-left rows the text lies between the trailing column and the icon box.
    const int textStart = rtl ? trailingX + trailingWidth + 12 : iconBox.right() + 12;
    const int textEnd = rtl ? iconBox.left() - 12 : trailingX - 12;
    const int width = qMax(0, textEnd - textStart);
    const Qt::Alignment align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    const Line line = lineOf(topic, context_.currentUserId ? context_.currentUserId() : std::nullopt,
                             context_.youLabel ? context_.youLabel() : QString());
    const QFont titleFont = AppFonts::inter(15, 600);
    p->setFont(titleFont);
    p->setPen(c.textPrimary);
    // Without a message the title is centred, at (72 - 22) / 2 = 25 below the card's top, instead
    // of leaving an empty second line.
    const int titleTop =
        line.text.isEmpty() && !topic.lastMessageContent ? row.top() + (row.height() - 22) / 2 : row.top() + 12;
    p->drawText(QRect(textStart, titleTop, width, 22), align,
                QFontMetrics(titleFont).elidedText(context_.titleOf ? context_.titleOf(topic) : topic.title,
                                                   Qt::ElideRight, width));
    if (topic.lastMessageContent) {
        // The spans of the second line, drawn one after the other and cut at the row's end.
        int x = rtl ? textEnd : textStart;
        int left = width;
        const int y = row.top() + 38;
        // Each span moves x and shrinks `left` by its drawn width. With 200 pixels, a 14 pixel
        // tick and a 46 pixel sender leave 140 for the text; once nothing is left, later spans are
        // skipped.
        auto span = [&](const QString& text, const QFont& font, const QColor& color) {
            if (left <= 0 || text.isEmpty())
                return;
            const QFontMetrics fm(font);
            const QString shown = fm.elidedText(text, Qt::ElideRight, left);
            const int w = fm.horizontalAdvance(shown);
            p->setFont(font);
            p->setPen(color);
            const QRect box = rtl ? QRect(x - w, y, w, 20) : QRect(x, y, w, 20);
            p->drawText(box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
            x += rtl ? -w : w;
            left -= w;
        };
        if (!line.tick.isEmpty()) {
            const QColor tickColor = line.tick == QStringLiteral("read") ? c.primary : c.textSecondary;
            const char32_t glyph = line.tick == QStringLiteral("sent") ? 0xE5CA : 0xE877;
            const QRectF tickBox(rtl ? x - m::kTickSize : x, y + 3, m::kTickSize, m::kTickSize);
            paintIcon(*p, tickBox, glyph, m::kTickSize, tickColor);
            x += rtl ? -m::kTickSize : m::kTickSize;
            left -= m::kTickSize;
        }
        // lineOf sets a tick for own messages only, so its presence identifies them.
        const bool own = !line.tick.isEmpty();
        span(line.sender, AppFonts::inter(13, 500), own ? c.textSecondary : c.primary);
        span(line.text, AppFonts::inter(13), c.textSecondary);
    }
    p->restore();
}

}  // namespace zorva
