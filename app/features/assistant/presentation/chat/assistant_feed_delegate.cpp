/*
 * Measures, paints and hit-tests the rows of the assistant's thread. One computation places the
 * parts of a row's bubble, and painting, selection and taps all read that same geometry, so what
 * is drawn and what answers the mouse agree. Layout of the list works from cheap height guesses;
 * the exact measure is made when a row is painted or pointed at, is cached by row key and width,
 * and asks the view for a new layout when the guess was off. Text is laid out again for each paint
 * or hit with the same font and width, which keeps the line breaks the same.
 */
#include "app/features/assistant/presentation/chat/assistant_feed_delegate.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/reader_numbers.h"
#include "app/features/assistant/presentation/assistant_metrics.h"
#include "app/features/assistant/presentation/chat/assistant_action_title.h"
#include "app/features/assistant/presentation/chat/assistant_feed_model.h"
#include "app/features/assistant/presentation/chat/assistant_file_card.h"
#include "app/features/assistant/presentation/widgets/linkified_text.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/byte_size_units.h"
#include "app/l10n/localization_scope.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextLayout>

#include <cmath>

namespace zorva {

namespace m = assistant_metrics;

// The side of the bubble and the presence of links both follow from this. Missing metadata or a
// missing key simply gives false, as an absent JSON value does not equal the string.
bool isAssistantMessage(const MessageEntity& message)
{
    return message.isSystem
        || (message.metadata
            && message.metadata->value(QStringLiteral("assistantRole")) == QJsonValue(QStringLiteral("assistant")));
}

namespace {

// Fonts and a measure made once: a long thread asks for them on every row.
const QFont& bodyFont()
{
    // Made on the first call and not at program start, because a QFont needs the application
    // object to exist.
    static const QFont font = AppFonts::inter(14);
    return font;
}
const QFont& smallFont()
{
    static const QFont font = AppFonts::inter(11);
    return font;
}
const QFont& titleFont()
{
    static const QFont font = AppFonts::inter(13, 500);
    return font;
}
int timeWidth()
{
    // Serves as the least content width of a bubble with a time, so a one-letter message still has
    // room for it.
    static const int width = QFontMetrics(smallFont()).horizontalAdvance(QStringLiteral("00:00"));
    return width;
}

// A text prepared for layout: the formats colour the links, the spans tell which link a character
// belongs to. Both stay empty when links are not wanted.
struct TextBlock {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    QList<LinkSpan> spans;
};

// Turns link spans into format ranges by adding up span lengths: a plain span of 17 characters
// before a link of 19 gives a range starting at 17, and the next span starts at 36. This relies on
// the spans repeating the text in order with nothing left out.
TextBlock textBlockOf(const QString& text, bool links, const QColor& color, const QColor& linkColor)
{
    TextBlock block;
    block.text = text;
    if (!links)
        return block;
    TextStyle style;
    style.color = color;
    TextStyle linkStyle;
    linkStyle.color = linkColor;
    block.spans = linkifiedSpans(text, style, linkStyle);
    int at = 0;
    for (const LinkSpan& span : block.spans) {
        if (span.link) {
            QTextLayout::FormatRange range;
            range.start = at;
            range.length = int(span.text.size());
            range.format.setForeground(linkColor);
            range.format.setFontUnderline(true);
            block.formats.append(range);
        }
        at += int(span.text.size());
    }
    return block;
}

// Lays `text` out in `width`; answers the size it takes.
QSize layOut(QTextLayout& layout, int width)
{
    QTextOption option;
    // Breaks inside a word when it is wider than the line, so a long web address cannot run out of
    // the bubble.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    qreal widest = 0;
    while (true) {
        QTextLine line = layout.createLine();
        // An invalid line means the whole text has been placed; it is the only way out of the
        // loop.
        if (!line.isValid())
            break;
        // The width has to be set before the height and the natural width are read, since it
        // decides which text the line takes.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    // Rounded up, so a fraction of a pixel does not cut off the last line or the widest one. The
    // lines stay in the layout, ready for the caller to draw or search.
    return {int(std::ceil(widest)), int(std::ceil(y))};
}

QString timeOf(const MessageEntity& message, const QString& language)
{
    // The stored moment is turned into local time before formatting, so the user sees the time of
    // their own clock.
    return readerDateTime(message.sentAt.toDateTime().toLocalTime(), u"HH:mm", language);
}

// Joins a small box with a tight radius to the rounded bubble, which fills in the round corner at
// the speaker's side. The union gives one outline, so the shape is filled once and shows no seam
// when drawn half transparent.
QPainterPath bubblePath(const QRectF& r, bool left)
{
    const qreal R = m::kBubbleRadius;
    const qreal t = m::kBubbleTail;
    QPainterPath path;
    path.addRoundedRect(r, R, R);
    // The lower corner on the speaker's side is nearly square.
    QPainterPath corner;
    const QRectF box = left ? QRectF(r.left(), r.bottom() - R, R, R) : QRectF(r.right() - R, r.bottom() - R, R, R);
    corner.addRoundedRect(box, t, t);
    return path.united(corner);
}

char32_t actionGlyph(AssistantActionType type)
{
    // There is no default case, so a compiler that checks switches over enums can point at a type
    // added later; the return after it covers a value outside the enum.
    switch (type) {
    case AssistantActionType::messageSent: return m::kChatGlyph;
    case AssistantActionType::eventCreated: return m::kEventGlyph;
    case AssistantActionType::analystReply: return m::kInsightsGlyph;
    case AssistantActionType::callMade: return m::kPhoneGlyph;
    case AssistantActionType::contactAdded: return m::kPersonAddGlyph;
    case AssistantActionType::channelPost: return m::kCampaignGlyph;
    case AssistantActionType::webLink: return m::kLinkGlyph;
    }
    return m::kLinkGlyph;
}

}  // namespace

// Rows are read from this model by number, so the indexes passed to the other methods have to
// belong to it.
AssistantFeedDelegate::AssistantFeedDelegate(const AssistantFeedModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model)
{
}

// Answers the exact placement and remembers it. If the view was given a different height before, a
// new layout is queued, so this can be called from within a paint.
AssistantFeedDelegate::Geometry AssistantFeedDelegate::geometry(const QStyleOptionViewItem& option,
                                                                const QModelIndex& index) const
{
    // The width is part of the key because it decides the line breaks; after a resize the row is
    // measured afresh. Rows that measure differently need different key values, or one would get
    // the other's placement.
    const QString key =
        index.data(AssistantFeedModel::KeyRole).toString() + QLatin1Char('@') + QString::number(option.rect.width());
    if (auto it = cache_.constFind(key); it != cache_.constEnd())
        return *it;
    const Geometry g = compute(option, index, true);
    cache_.insert(key, g);
    if (auto guessed = estimates_.constFind(key); guessed != estimates_.constEnd()) {
        // One notice is enough for several wrong guesses in the same pass, as the view answers it
        // by laying out its items again; the flag holds the others back until it was delivered.
        if (*guessed != g.height && !relayoutPending_) {
            // The view laid this row out from a guess: once painting is over, it lays out again.
            relayoutPending_ = true;
            // The call runs later from the event loop, when the delegate may be gone and rows may
            // have moved. The persistent index follows its row and turns invalid if the row is
            // removed.
            QPointer<const AssistantFeedDelegate> self(this);
            const QPersistentModelIndex row(index);
            QMetaObject::invokeMethod(
                const_cast<AssistantFeedDelegate*>(this),
                [self, row] {
                    if (!self)
                        return;
                    auto* delegate = const_cast<AssistantFeedDelegate*>(self.data());
                    // Cleared before the signal, because the new layout can lead to further
                    // measuring that must be able to ask again.
                    delegate->relayoutPending_ = false;
                    if (row.isValid())
                        emit delegate->sizeHintChanged(row);
                },
                Qt::QueuedConnection);
        }
        // The exact geometry is found first from now on, so the guess has no further use.
        estimates_.erase(guessed);
    }
    return g;
}

// Gives a height without shaping the text, for the layout of long threads. Callers may use only
// the height: a remembered guess comes back with its other fields at their defaults.
AssistantFeedDelegate::Geometry AssistantFeedDelegate::estimate(const QStyleOptionViewItem& option,
                                                                const QModelIndex& index) const
{
    const QString key =
        index.data(AssistantFeedModel::KeyRole).toString() + QLatin1Char('@') + QString::number(option.rect.width());
    // An exact measure is preferred over a guess, so a layout made after painting uses the true
    // heights and settles.
    if (auto it = cache_.constFind(key); it != cache_.constEnd())
        return *it;
    if (auto it = estimates_.constFind(key); it != estimates_.constEnd()) {
        Geometry g;
        g.height = *it;
        return g;
    }
    const Geometry g = compute(option, index, false);
    estimates_.insert(key, g.height);
    return g;
}

// Stacks file, text, action and time from top to bottom inside a bubble as wide as its widest
// part. With exact unset only the size of the text is a guess; the rest is worked out the same
// way.
AssistantFeedDelegate::Geometry AssistantFeedDelegate::compute(const QStyleOptionViewItem& option,
                                                               const QModelIndex& index, bool exact) const
{
    const int width = option.rect.width();

    Geometry g;
    const int row = index.row();
    const int maxBubble = int((width - 2 * m::kFeedMargin) * m::kBubbleMaxFraction);
    // The floor of 40 keeps a usable line width when the list is very narrow or has no width yet.
    const int inner = std::max(40, maxBubble - 2 * m::kBubblePadH);
    const AssistantFeedModel::Kind kind = model_.kindAt(row);

    if (kind == AssistantFeedModel::Kind::typing) {
        const QFontMetrics fm(bodyFont());
        // The 24 px leave room for the spinning arc in front of the text, which starts that much
        // further in below.
        const int w = fm.horizontalAdvance(typingText_) + 24 + 2 * m::kBubblePadH;
        g.left = true;
        g.bubble = QRect(m::kFeedMargin, m::kRowGap / 2, std::min(w, maxBubble), m::kTypingRowHeight - m::kRowGap);
        g.text = g.bubble.adjusted(m::kBubblePadH + 24, 0, -m::kBubblePadH, 0);
        g.height = m::kTypingRowHeight;
        return g;
    }

    QString text;
    bool hasFile = false;
    bool hasAction = false;
    bool hasTime = false;
    if (kind == AssistantFeedModel::Kind::message) {
        const MessageEntity* message = model_.messageAt(row);
        // A row without a message gets an empty geometry with no height.
        if (!message)
            return g;
        g.left = isAssistantMessage(*message);
        text = message->content;
        hasFile = message->fileUrl && !message->fileUrl->isEmpty();
        hasAction = AssistantAction::fromMetadata(message->metadata).has_value();
        hasTime = true;
    } else if (const PendingReplica* pending = model_.pendingAt(row)) {
        // A spoken line from anyone but the user goes to the left side, as the assistant's replies
        // do.
        g.left = pending->role != QLatin1String("user");
        text = pending->text;
    }

    QSize textSize;
    if (!text.isEmpty() && exact) {
        QTextLayout layout(text, bodyFont());
        textSize = layOut(layout, inner);
    } else if (!text.isEmpty()) {
        static const QFontMetrics metrics(bodyFont());
        // Guesses the lines from the average character width, with both floors guarding the
        // divisions. With 400 px and 8 px per character a line holds 50, so a paragraph of 120
        // characters counts (120 + 49) / 50 = 3 lines, and an empty paragraph still counts one.
        const int perLine = std::max(1, inner / std::max(1, metrics.averageCharWidth()));
        int lines = 0;
        for (const QStringView paragraph : QStringView(text).split(QLatin1Char('\n')))
            lines += std::max<qsizetype>(1, (paragraph.size() + perLine - 1) / perLine);
        textSize = QSize(std::min(inner, int(text.size()) * metrics.averageCharWidth()), lines * metrics.lineSpacing());
    }
    // Starts from the text and widens for each other part present, then is held to the inner
    // width, so the bubble fits the content and not the full space.
    int contentWidth = textSize.width();
    if (hasFile)
        contentWidth = std::max(contentWidth, std::clamp(inner, m::kFileCardMin, m::kFileCardMax));
    if (hasAction)
        contentWidth = std::max(contentWidth, std::min(inner, 240));
    if (hasTime)
        contentWidth = std::max(contentWidth, timeWidth());
    contentWidth = std::min(contentWidth, inner);

    int y = m::kBubblePadV;
    if (hasFile) {
        // The card keeps its minimum width even where the inner width is smaller; the content
        // width then grows with it, so the bubble still encloses the card.
        g.file =
            QRect(m::kBubblePadH, y, std::clamp(contentWidth, m::kFileCardMin, m::kFileCardMax), m::kFileCardHeight);
        contentWidth = std::max(contentWidth, g.file.width());
        y += m::kFileCardHeight + m::kPartGap;
    }
    if (!text.isEmpty()) {
        // The box takes the full inner width and not the measured one. Painting and hit tests lay
        // the text out again in this width, and a narrower one could break the lines differently.
        g.text = QRect(m::kBubblePadH, y, inner, textSize.height());
        g.textWidth = inner;
        y += textSize.height() + m::kPartGap;
    }
    if (hasAction) {
        g.action = QRect(m::kBubblePadH, y, contentWidth, m::kActionBubbleHeight);
        y += m::kActionBubbleHeight + m::kPartGap;
    }
    if (hasTime) {
        g.time = QRect(m::kBubblePadH, y, contentWidth, m::kTimeHeight);
        y += m::kTimeHeight + m::kPartGap;
    }
    // Each part added a gap below itself, so the last one is taken back before the bottom padding
    // goes on.
    y += m::kBubblePadV - m::kPartGap;
    const int bubbleWidth = contentWidth + 2 * m::kBubblePadH;
    const int x = g.left ? m::kFeedMargin : width - m::kFeedMargin - bubbleWidth;
    g.bubble = QRect(x, m::kRowGap / 2, bubbleWidth, y);
    // The parts were placed relative to the bubble and now become relative to the row. A part that
    // is absent stays a null rectangle, which is how painting and hit tests know to skip it.
    const QPoint shift(x, m::kRowGap / 2);
    for (QRect* part : {&g.file, &g.text, &g.action, &g.time}) {
        if (!part->isNull())
            part->translate(shift);
    }
    // The gap between rows is split: the bubble starts half a gap down, and the other half is left
    // under it.
    g.height = y + m::kRowGap;
    return g;
}

QSize AssistantFeedDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view asks this for many rows at once, so the guess is used; option.rect must already
    // have the width of the row.
    return {option.rect.width(), estimate(option, index).height};
}

void AssistantFeedDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const AppColorsExtension& colors = AppColors::of(option.widget);
    // Takes the exact measure, so the first paint of a row is also the moment when a wrong guess
    // comes to light.
    const Geometry g = geometry(option, index);
    const int row = index.row();
    const AssistantFeedModel::Kind kind = model_.kindAt(row);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // From here on all coordinates are relative to the row, as the geometry is.
    painter->translate(option.rect.topLeft());

    const QColor neutral = colors.card;
    const QColor mine = lerpColor(colors.primary, colors.surface, 0.78);
    const QColor textColor = colors.textPrimary;

    if (kind == AssistantFeedModel::Kind::typing) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(neutral);
        painter->drawPath(bubblePath(g.bubble, true));
        // A small spinning arc.
        const QRectF arc(g.bubble.left() + m::kBubblePadH, g.bubble.center().y() - 7, 14, 14);
        painter->setPen(QPen(colors.primary, 2, Qt::SolidLine, Qt::RoundCap));
        painter->setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree and counter-clockwise, so the minus makes it
        // turn clockwise: a phase of 0.25 starts at -1440, which is a quarter turn. The arc covers
        // 270 degrees.
        painter->drawArc(arc, int(-phase_ * 360 * 16), 270 * 16);
        painter->setPen(colors.textSecondary);
        painter->setFont(bodyFont());
        painter->drawText(g.text, Qt::AlignVCenter | Qt::AlignLeft, typingText_);
        painter->restore();
        return;
    }

    const MessageEntity* message = kind == AssistantFeedModel::Kind::message ? model_.messageAt(row) : nullptr;
    const PendingReplica* pending = kind == AssistantFeedModel::Kind::pending ? model_.pendingAt(row) : nullptr;
    // Past this point exactly one of the two pointers is set, which the text lookup below relies
    // on. Each early return has to undo the save at the top.
    if (!message && !pending) {
        painter->restore();
        return;
    }
    // The opacity applies to all that is drawn after it, until the restore at the end.
    if (pending)
        painter->setOpacity(m::kPendingOpacity);
    painter->setPen(Qt::NoPen);
    painter->setBrush(g.left ? neutral : mine);
    painter->drawPath(bubblePath(g.bubble, g.left));

    if (message && !g.file.isNull()) {
        // The lookup may be unset and may find no card; both are drawn as a file that is not being
        // downloaded.
        const AssistantFileCard* card = cards_ ? cards_(message->id) : nullptr;
        painter->setBrush(withOpacity(colors.primary, 0.10));
        painter->drawRoundedRect(g.file, 10, 10);
        const QRect icon(g.file.left() + 8, g.file.top() + 10, 32, 32);
        if (card && card->isDownloading()) {
            painter->setPen(QPen(colors.primary, 2.5, Qt::SolidLine, Qt::RoundCap));
            painter->setBrush(Qt::NoBrush);
            painter->drawArc(icon.adjusted(6, 6, -6, -6), int(-phase_ * 360 * 16), 270 * 16);
        } else {
            painter->setPen(colors.primary);
            painter->setFont(AppFonts::icons(28));
            painter->drawText(icon, Qt::AlignCenter, QString::fromUcs4(&m::kFileGlyph, 1));
        }
        // A file without a name of its own shows the message text as its title.
        const QString name = message->fileName.value_or(message->content);
        const AppLocalizations* t = AppLocalizations::of(option.widget);
        const QString size = t ? assistantFileSizeLabel(message->fileSize, byteSizeUnits(*t)) : QString();
        const QRect textBox(icon.right() + 8, g.file.top() + 8, g.file.right() - icon.right() - 16, 36);
        painter->setPen(textColor);
        painter->setFont(titleFont());
        painter->drawText(QRect(textBox.left(), textBox.top(), textBox.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(titleFont()).elidedText(name, Qt::ElideRight, textBox.width()));
        // An unknown size gives an empty label, and so do missing translations; the name then
        // stands alone.
        if (!size.isEmpty()) {
            painter->setPen(colors.textSecondary);
            painter->setFont(smallFont());
            painter->drawText(QRect(textBox.left(), textBox.top() + 20, textBox.width(), 16),
                              Qt::AlignLeft | Qt::AlignVCenter, size);
        }
    }

    const QString text = message ? message->content : pending->text;
    if (!g.text.isNull() && !text.isEmpty()) {
        // Links are marked only in stored assistant messages, which is also where hitAt looks for
        // them, so nothing looks tappable that is not.
        const bool links = message && g.left;
        const TextBlock block = textBlockOf(text, links, textColor, colors.primary);
        QTextLayout layout(block.text, bodyFont());
        // The formats change colour and underline but no widths, so the lines break as they did
        // when the bare text was measured.
        layout.setFormats(block.formats);
        layOut(layout, g.textWidth);
        painter->setPen(textColor);
        QList<QTextLayout::FormatRange> selected;
        // The selection is tied to the row's key and not to its number, so it stays on its text
        // when older messages are put in above. Its colours are laid over the link colours.
        if (!selection_.isEmpty() && selection_.key == rowKey(row)) {
            QTextLayout::FormatRange range;
            range.start = selection_.start();
            range.length = selection_.end() - selection_.start();
            range.format.setBackground(option.palette.brush(QPalette::Highlight));
            range.format.setForeground(option.palette.brush(QPalette::HighlightedText));
            selected.append(range);
        }
        layout.draw(painter, g.text.topLeft(), selected);
    }

    if (message && !g.action.isNull()) {
        if (const std::optional<AssistantAction> action = AssistantAction::fromMetadata(message->metadata)) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(withOpacity(colors.accent, 0.14));
            painter->drawRoundedRect(g.action, 10, 10);
            const char32_t glyph = actionGlyph(action->type);
            painter->setPen(colors.accent);
            painter->setFont(AppFonts::icons(20));
            painter->drawText(QRect(g.action.left() + 8, g.action.top(), 24, g.action.height()), Qt::AlignCenter,
                              QString::fromUcs4(&glyph, 1));
            painter->drawText(QRect(g.action.right() - 28, g.action.top(), 24, g.action.height()), Qt::AlignCenter,
                              QString::fromUcs4(&m::kChevronGlyph, 1));
            painter->setPen(textColor);
            painter->setFont(titleFont());
            // The left inset clears the 8 px margin and the 24 px glyph with 6 px to spare; the
            // right one keeps the title off the chevron.
            const QRect titleBox = g.action.adjusted(38, 2, -32, -2);
            // At most two lines, the second cut with an ellipsis.
            const AppLocalizations* t = AppLocalizations::of(option.widget);
            // Without translations in reach the title is shown as it was stored.
            const QString text = t ? assistantActionTitle(*action, *t) : action->title;
            QTextLayout title(text, titleFont());
            QTextOption wrap;
            wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            title.setTextOption(wrap);
            title.beginLayout();
            QList<QTextLine> lines;
            qreal y = 0;
            while (lines.size() < 2) {
                QTextLine line = title.createLine();
                if (!line.isValid())
                    break;
                line.setLineWidth(titleBox.width());
                line.setPosition(QPointF(0, y));
                y += line.height();
                lines.append(line);
            }
            title.endLayout();
            // Centres the one or two lines in the card: with a box of 40 px and lines of 32 px
            // together, 4 px stay above.
            const qreal top = titleBox.top() + (titleBox.height() - y) / 2;
            const QFontMetrics fm(titleFont());
            for (int i = 0; i < lines.size(); ++i) {
                QString piece = text.mid(lines[i].textStart(), lines[i].textLength()).trimmed();
                // If the last line stops short of the text's end, all the text from its start is
                // elided to the box width, so the ellipsis stands for everything that did not fit.
                if (i == lines.size() - 1 && lines[i].textStart() + lines[i].textLength() < text.size())
                    piece = fm.elidedText(text.mid(lines[i].textStart()), Qt::ElideRight, titleBox.width());
                // Drawing at a point places the baseline there, so the ascent is added to the top
                // of the line.
                painter->drawText(QPointF(titleBox.left(), top + lines[i].y() + fm.ascent()), piece);
            }
        }
    }

    if (message && !g.time.isNull()) {
        painter->setPen(withOpacity(colors.textSecondary, 0.8));
        painter->setFont(smallFont());
        painter->drawText(g.time, Qt::AlignRight | Qt::AlignVCenter, timeOf(*message, languageCodeOf(option.widget)));
    }
    painter->restore();
}

QString AssistantFeedDelegate::rowText(int row) const
{
    // Stored and spoken rows share this lookup, so selecting and copying work alike in both; a row
    // with neither, such as the typing row, has empty text.
    if (const MessageEntity* message = model_.messageAt(row))
        return message->content;
    if (const PendingReplica* pending = model_.pendingAt(row))
        return pending->text;
    return {};
}

QString AssistantFeedDelegate::rowKey(int row) const
{
    // The prefixes keep stored and spoken rows apart. A spoken line has no id yet and is known by
    // role and text, for example "p:user:spoken", so its key changes once it becomes a stored
    // message.
    if (const MessageEntity* message = model_.messageAt(row))
        return QStringLiteral("m:") + message->id;
    if (const PendingReplica* pending = model_.pendingAt(row))
        return QStringLiteral("p:") + pending->role + QLatin1Char(':') + pending->text;
    return {};
}

bool AssistantFeedDelegate::isOnText(const QStyleOptionViewItem& option, const QModelIndex& index,
                                     const QPoint& pos) const
{
    // Tested first because it is cheap: a row without text needs no measuring.
    if (rowText(index.row()).isEmpty())
        return false;
    const Geometry g = geometry(option, index);
    // The text box spans the widest bubble; a short text's bubble ends before it.
    return !g.text.isNull() && g.text.intersected(g.bubble).contains(pos - option.rect.topLeft());
}

// Answers a position between characters for a point, or -1 when the row has no text. Points
// outside the text are drawn to its nearest end, which lets a drag leave the row: above gives 0,
// and below the last line of a 42-character text gives 42.
int AssistantFeedDelegate::cursorAt(const QStyleOptionViewItem& option, const QModelIndex& index,
                                    const QPoint& pos) const
{
    const QString text = rowText(index.row());
    if (text.isEmpty())
        return -1;
    const Geometry g = geometry(option, index);
    if (g.text.isNull())
        return -1;
    QTextLayout layout(text, bodyFont());
    layOut(layout, g.textWidth);
    const QPointF at = QPointF(pos - option.rect.topLeft() - g.text.topLeft());
    if (at.y() < 0)
        return 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // Lines come from top to bottom, so the first one whose lower edge is under the point is
        // the right one. The cursor goes to the nearer side of the character, as is usual for
        // selecting.
        if (at.y() < line.y() + line.height())
            return line.xToCursor(at.x(), QTextLine::CursorBetweenCharacters);
    }
    return int(text.size());
}

QString AssistantFeedDelegate::selectedText() const
{
    if (selection_.isEmpty())
        return {};
    // The selection remembers a key only, so its row is searched for. If no row has the key any
    // more the answer is empty, even though a selection is still set.
    for (int row = 0; row < model_.rowCount(); ++row) {
        if (rowKey(row) == selection_.key)
            return rowText(row).mid(selection_.start(), selection_.end() - selection_.start());
    }
    return {};
}

// Tells which tappable part of a stored message lies under a point: its file, its action or a link
// in its text. Spoken and typing rows, and points beside those parts, give back the default hit.
AssistantFeedDelegate::Hit AssistantFeedDelegate::hitAt(const QStyleOptionViewItem& option, const QModelIndex& index,
                                                        const QPoint& pos) const
{
    Hit hit;
    const MessageEntity* message = model_.messageAt(index.row());
    if (!message)
        return hit;
    const Geometry g = geometry(option, index);
    const QPoint local = pos - option.rect.topLeft();
    if (!g.file.isNull() && g.file.contains(local)) {
        hit.kind = Hit::Kind::file;
        return hit;
    }
    if (!g.action.isNull() && g.action.contains(local)) {
        hit.kind = Hit::Kind::action;
        return hit;
    }
    if (!g.text.isNull() && g.text.contains(local) && g.left) {
        // The colours do not matter here, as nothing is drawn; the call is made for the spans.
        const TextBlock block = textBlockOf(message->content, true, Qt::black, Qt::blue);
        QTextLayout layout(block.text, bodyFont());
        layOut(layout, g.textWidth);
        const QPointF at = local - g.text.topLeft();
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            if (at.y() < line.y() || at.y() >= line.y() + line.height())
                continue;
            // The blank space after a line's end belongs to no character; without this check a tap
            // there would count for the last one and open a link ending the line.
            if (at.x() > line.naturalTextWidth())
                break;
            // Asks for the character under the point and not the nearest gap, so the right half of
            // a link's last letter still belongs to the link.
            const int cursor = line.xToCursor(at.x(), QTextLine::CursorOnCharacter);
            int start = 0;
            for (const LinkSpan& span : block.spans) {
                // Adds up the span lengths to find the span holding the character: with 17
                // characters before a link of 19, the positions 17 to 35 hit it and 36 does not.
                if (span.link && cursor >= start && cursor < start + span.text.size()) {
                    hit.kind = Hit::Kind::link;
                    // Hands over the span's link target, which is kept apart from the text shown
                    // for it.
                    hit.value = *span.link;
                    return hit;
                }
                start += int(span.text.size());
            }
            break;
        }
    }
    return hit;
}

}  // namespace zorva
