#include "app/features/chat_room/presentation/chat_room/message_bubble_delegate.h"

#include "app/core/files/image_cache.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/reading_direction.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/log.h"
#include "app/core/utils/reader_numbers.h"
#include "app/core/widgets/linkified_text.h"
#include "app/features/chat_room/presentation/chat_room/chat_room_metrics.h"
#include "app/features/chat_room/presentation/widgets/analyst_seam_widget.h"
#include "app/features/chat_room/presentation/widgets/analyst_streaming_bubble.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/byte_size_units.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace zorva {

namespace {

using M = ChatRoomMetrics;
using conventions::BubbleKind;

// A bubble keeps one inner layout in both directions: its texts sit at the left of their boxes,
// beside their icons, also under a right-to-left painter, which would flip a plain left.
constexpr Qt::Alignment kLeft = Qt::AlignAbsolute | Qt::AlignLeft;

namespace Glyph {
constexpr char32_t schedule = 0xE8B5;
constexpr char32_t error = 0xE000;
constexpr char32_t done = 0xE876;
constexpr char32_t doneAll = 0xE877;
constexpr char32_t reply = 0xE15E;
constexpr char32_t callMissed = 0xE0B4;
constexpr char32_t callMade = 0xE0B2;
constexpr char32_t call = 0xE0B0;
constexpr char32_t callEnd = 0xE0B1;
constexpr char32_t person = 0xE7FD;
constexpr char32_t chevronRight = 0xE5CC;
constexpr char32_t brokenImage = 0xE3AD;
constexpr char32_t playCircle = 0xE038;
constexpr char32_t file = 0xE24D;
constexpr char32_t mic = 0xE029;
constexpr char32_t poll = 0xE801;
constexpr char32_t videocam = 0xE04B;
}  // namespace Glyph

QString timeOf(const MessageEntity& m, const QString& language)
{
    return readerDateTime(m.sentAt.toDateTime().toLocalTime(), u"HH:mm", language);
}

// Links as formats of the layout itself: drawing then takes one pass, where formats handed to
// QTextLayout::draw would be painted as selections (the text drawn again under a clip per link).
QList<QTextLayout::FormatRange> linkFormats(const QList<TextLink>& links, const QColor& color)
{
    QList<QTextLayout::FormatRange> formats;
    for (const TextLink& link : links) {
        QTextLayout::FormatRange range;
        range.start = link.start;
        range.length = link.length;
        range.format.setForeground(color);
        range.format.setFontUnderline(true);
        formats << range;
    }
    return formats;
}

std::shared_ptr<QTextLayout> makeText(const QString& text, const QFont& font, int width, int* naturalWidth,
                                      int* lastLineWidth, const QList<QTextLayout::FormatRange>& formats = {})
{
    // A layout breaks lines only at the line separator; the same length keeps link offsets.
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    auto layout = std::make_shared<QTextLayout>(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    if (!formats.isEmpty())
        layout->setFormats(formats);
    layout->beginLayout();
    qreal y = 0;
    qreal widest = 0;
    qreal last = 0;
    const qreal leading = QFontMetricsF(font).leading() + 2;
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height() + leading;
        widest = std::max(widest, line.naturalTextWidth());
        last = line.naturalTextWidth();
    }
    layout->endLayout();
    *naturalWidth = int(std::ceil(widest));
    *lastLineWidth = int(std::ceil(last));
    return layout;
}

// One line of plain text, shaped once and drawn as often as the row paints.
std::shared_ptr<QTextLayout> makeLine(const QString& text, const QFont& font)
{
    auto layout = std::make_shared<QTextLayout>(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid())
        line.setPosition(QPointF(0, 0));
    layout->endLayout();
    return layout;
}

// Draws a line from makeLine at the left of `box`, centred vertically as QPainter::drawText does.
void drawLine(QPainter& p, const std::shared_ptr<QTextLayout>& layout, const QRectF& box)
{
    if (!layout || layout->lineCount() == 0)
        return;
    const QTextLine line = layout->lineAt(0);
    line.draw(&p, QPointF(box.left(), box.top() + (box.height() - line.height()) / 2));
}

// A name as it fits `width`: cut only when its real (fractional) advance does not fit, since the
// rounded advance a box is made from can be a fraction narrower than the name.
QString fittedName(const QString& name, const QFont& font, int width)
{
    const QFontMetricsF metrics(font);
    return metrics.horizontalAdvance(name) <= width + 0.5 ? name : metrics.elidedText(name, Qt::ElideRight, width);
}

bool isForwarded(const MessageEntity& m) { return m.forwardedFromId || m.forwardedFromName; }

// "Forwarded from <name>" over a forwarded message; the author as the user knows them (their alias
// when one is set), else as the message names them, without their own direction controls.
QString forwardedLabel(const MessageEntity& m, const AppLocalizations* t,
                       const std::map<QString, QString>& contactNames)
{
    if (!isForwarded(m) || !t)
        return {};
    QString name = m.forwardedFromName.value_or(QString()).trimmed();
    if (m.forwardedFromId)
        if (const auto known = contactNames.find(*m.forwardedFromId);
            known != contactNames.end() && !known->second.trimmed().isEmpty())
            name = known->second.trimmed();
    return t->chatForwardedFrom(name.isEmpty() ? t->chatUser() : isolatedName(name));
}

qreal lineWidth(const std::shared_ptr<QTextLayout>& layout)
{
    return layout && layout->lineCount() > 0 ? layout->lineAt(0).horizontalAdvance() : 0;
}

int textHeight(const QTextLayout& layout)
{
    const int n = layout.lineCount();
    if (n == 0)
        return 0;
    const QTextLine last = layout.lineAt(n - 1);
    return int(std::ceil(last.y() + last.height()));
}

struct ReactionGroup {
    QString emoji;
    QStringList users;
};

std::vector<ReactionGroup> groupReactions(const std::vector<MessageReaction>& reactions)
{
    std::vector<ReactionGroup> groups;
    for (const auto& r : reactions) {
        auto it =
            std::find_if(groups.begin(), groups.end(), [&](const ReactionGroup& g) { return g.emoji == r.emoji; });
        if (it == groups.end())
            groups.push_back({r.emoji, {r.userId}});
        else
            it->users << r.userId;
    }
    return groups;
}

// The bubble's outline; `grow` moves it outwards (negative: inwards), radii included.
QPainterPath bubblePath(const QRectF& unGrown, bool isMe, bool tail, qreal grow = 0)
{
    const QRectF box = unGrown.adjusted(-grow, -grow, grow, grow);
    const qreal r = M::kBubbleRadius + grow;
    const qreal t = (tail ? M::kTailRadius : M::kBubbleRadius) + grow;
    const qreal tl = r, tr = r;
    const qreal br = isMe ? t : r;
    const qreal bl = isMe ? r : t;
    QPainterPath path;
    path.moveTo(box.left() + tl, box.top());
    path.lineTo(box.right() - tr, box.top());
    path.arcTo(QRectF(box.right() - 2 * tr, box.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(box.right(), box.bottom() - br);
    path.arcTo(QRectF(box.right() - 2 * br, box.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(box.left() + bl, box.bottom());
    path.arcTo(QRectF(box.left(), box.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(box.left(), box.top() + tl);
    path.arcTo(QRectF(box.left(), box.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

// A band of `width` along the outline, centred on it: what a pen of that width would stroke,
// filled in one pass (the raster engine strokes curves far more slowly than it fills them).
QPainterPath bubbleEdge(const QRectF& box, bool isMe, bool tail, qreal width)
{
    QPainterPath ring = bubblePath(box, isMe, tail, width / 2);
    ring.addPath(bubblePath(box, isMe, tail, -width / 2));
    ring.setFillRule(Qt::OddEvenFill);
    return ring;
}

// The rows `rows` of bubblePath(box, isMe, tail, grow), when they lie where its sides run
// straight: a box as wide as the outline there, reaching a row past `rows` on either side. Under a
// clip to `rows` it covers every pixel as the whole outline does (coverage of a row comes from the
// edges crossing it), while the rasteriser walks a few rows instead of the whole bubble: a text of
// thousands of lines is filled in bands, and each band would otherwise cost the whole height.
std::optional<QPainterPath> straightRowsOf(const QRectF& box, const QRect& rows, qreal grow = 0)
{
    // The corners' arcs end a radius (whatever the growth) from the top and the bottom.
    const qreal straightTop = box.top() + M::kBubbleRadius;
    const qreal straightBottom = box.bottom() - std::max(M::kBubbleRadius, M::kTailRadius);
    if (rows.isEmpty() || rows.top() - 1 < straightTop || rows.bottom() + 2 > straightBottom)
        return std::nullopt;
    const qreal left = box.left() - grow, right = box.right() + grow;
    const qreal top = rows.top() - 1, bottom = rows.bottom() + 2;
    QPainterPath path;
    path.moveTo(left, top);
    path.lineTo(right, top);
    path.lineTo(right, bottom);
    path.lineTo(left, bottom);
    path.closeSubpath();
    return path;
}

// bubbleEdge's rows `rows`, as straightRowsOf gives the outline's.
std::optional<QPainterPath> straightEdgeRowsOf(const QRectF& box, const QRect& rows, qreal width)
{
    auto outer = straightRowsOf(box, rows, width / 2);
    if (!outer)
        return std::nullopt;
    outer->addPath(*straightRowsOf(box, rows, -width / 2));
    outer->setFillRule(Qt::OddEvenFill);
    return outer;
}

// A rounded corner of a bubble: the square of the row holding every pixel its outline (and the
// outline ring, half a pixel outside) covers only in part. Squares of one bubble are kept apart,
// so a box drawn once in each square is drawn once everywhere.
struct BubbleCorner {
    QRect square;
};

std::array<BubbleCorner, 4> bubbleCorners(const QRect& bubble, bool isMe, bool tail)
{
    const int r = M::kBubbleRadius;
    const int t = tail ? M::kTailRadius : M::kBubbleRadius;
    const int tl = r, tr = r, br = isMe ? t : r, bl = isMe ? r : t;
    const int left = bubble.x(), top = bubble.y();
    const int right = bubble.x() + bubble.width(), bottom = bubble.y() + bubble.height();  // edges, not pixels
    // Two corners along one side: the pixels each covers in part, from the side's first to its
    // last pixel; where the two reach into each other, split in the middle.
    auto split = [](int first, int last, int a, int b, int middle) {
        int aEnd = first + 1 + a, bStart = last - b;
        if (aEnd >= bStart) {
            aEnd = std::clamp(middle, bStart, aEnd + 1) - 1;
            bStart = aEnd + 1;
        }
        return std::pair{aEnd, bStart};
    };
    const int midX = left + bubble.width() / 2, midY = top + bubble.height() / 2;
    const auto [topLeftEnd, topRightStart] = split(left - 1, right, tl, tr, midX);
    const auto [bottomLeftEnd, bottomRightStart] = split(left - 1, right, bl, br, midX);
    const auto [leftTopEnd, leftBottomStart] = split(top - 1, bottom, tl, bl, midY);
    const auto [rightTopEnd, rightBottomStart] = split(top - 1, bottom, tr, br, midY);
    return {BubbleCorner{QRect(QPoint(left - 1, top - 1), QPoint(topLeftEnd, leftTopEnd))},
            BubbleCorner{QRect(QPoint(topRightStart, top - 1), QPoint(right, rightTopEnd))},
            BubbleCorner{QRect(QPoint(bottomRightStart, rightBottomStart), QPoint(right, bottom))},
            BubbleCorner{QRect(QPoint(left - 1, leftBottomStart), QPoint(bottomLeftEnd, bottom))}};
}

// Moves the pixels of a corner square that the box's fill covers only in part (by `fill`, an image
// of the square) out of a bubble's picture (placed at `origin` in the row) into images of the
// square, one per layer (images of the square too), kept when not empty (dropped without `out`).
// Answers whether the square held such pixels.
bool cutCorner(QImage& picture, const QPoint& origin, const QRect& square, const QImage& fill,
               const std::vector<QImage>& layers, std::vector<std::pair<QPoint, QImage>>* out)
{
    const int dpr = int(picture.devicePixelRatio());
    const QPoint at = (square.topLeft() - origin) * dpr;
    std::vector<QImage> cut;
    for (const QImage& layer : layers) {
        QImage piece(layer.size(), layer.format());
        piece.setDevicePixelRatio(dpr);
        piece.fill(Qt::transparent);
        cut.push_back(std::move(piece));
    }
    std::vector<bool> used(cut.size(), false);
    bool any = false;
    for (int y = 0; y < fill.height(); ++y) {
        const int py = at.y() + y;
        if (py < 0 || py >= picture.height())
            continue;
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(py));
        const auto* cover = reinterpret_cast<const QRgb*>(fill.constScanLine(y));
        for (int x = 0; x < fill.width(); ++x) {
            const int px = at.x() + x;
            if (qAlpha(cover[x]) == 255 || px < 0 || px >= picture.width())
                continue;
            any = true;
            line[px] = 0;
            for (size_t i = 0; i < layers.size(); ++i) {
                const QRgb value = reinterpret_cast<const QRgb*>(layers[i].constScanLine(y))[x];
                if (value) {
                    reinterpret_cast<QRgb*>(cut[i].scanLine(y))[x] = value;
                    used[i] = true;
                }
            }
        }
    }
    for (size_t i = 0; i < cut.size(); ++i)
        if (used[i] && out)
            out->emplace_back(square.topLeft(), std::move(cut[i]));
    return any;
}

void drawIcon(QPainter& p, const QRectF& box, char32_t glyph, qreal size, const QColor& color)
{
    paintIcon(p, box, glyph, size, color);
}

void drawCover(QPainter& p, const QRectF& box, const QImage& image, qreal radius)
{
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    p.save();
    p.setClipPath(clip);
    const QSizeF scaled = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2, scaled.width(),
                        scaled.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image);
    p.restore();
}

bool isDarkColor(const QColor& c) { return c.lightnessF() < 0.5; }

}  // namespace

// Rows are laid out for the list's width less its scroll bar, whether the bar shows or not, so a
// bar that appears does not change any row's height; a size hint's option does not always carry
// the width either.
int MessageBubbleDelegate::rowWidth(const QStyleOptionViewItem& option) const
{
    // Asked for every row of every layout: the same view as last time needs no cast.
    if (option.widget && option.widget == widthView_ && option.widget->width() == widthViewWidth_)
        return widthRow_;
    auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (!view)
        return option.rect.width();
    {
        widthView_ = view;
        widthViewWidth_ = view->width();
        widthRow_ = view->width() - view->verticalScrollBar()->sizeHint().width();
    }
    return widthRow_;
}

MessageBubbleDelegate::MessageBubbleDelegate(ChatMessagesModel& model, ImageCache* images, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), images_(images)
{
    // A few screens of rows; the heights of all rows stay with the model.
    layouts_.setMaxCost(400);
    // Pictures cost their size in KiB: a few screens of bubbles.
    pictures_.setMaxCost(16 * 1024);
}

void MessageBubbleDelegate::setEnvironment(Environment environment)
{
    const bool namesChanged = environment.contactNames != env_.contactNames;
    applyEnvironment(std::move(environment), namesChanged);
}

void MessageBubbleDelegate::setEnvironmentKeepingNames(Environment environment)
{
    environment.contactNames = std::move(env_.contactNames);
    applyEnvironment(std::move(environment), false);
}

void MessageBubbleDelegate::applyEnvironment(Environment environment, bool namesChanged)
{
    const bool seamsChanged = environment.seams != env_.seams;
    const bool userChanged = environment.currentUserId != env_.currentUserId;
    env_ = std::move(environment);
    if (seamsChanged)
        invalidate();
    else if (userChanged || namesChanged) {
        layouts_.clear();  // the "mine" mark of reaction chips, the forwarded line's name
        pictures_.clear();
    }
}

bool MessageBubbleDelegate::setContactName(const QString& userId, const QString& name)
{
    const auto known = env_.contactNames.find(userId);
    if (name.isEmpty()) {
        if (known == env_.contactNames.end())
            return false;
        env_.contactNames.erase(known);
    } else if (known == env_.contactNames.end()) {
        env_.contactNames.emplace(userId, name);
    } else if (known->second != name) {
        known->second = name;
    } else {
        return false;
    }
    layouts_.clear();  // the forwarded line's name
    pictures_.clear();
    return true;
}

void MessageBubbleDelegate::setSwipe(const QString& messageId, qreal offset)
{
    if (offset <= 0)
        swipes_.remove(messageId);
    else
        swipes_.insert(messageId, offset);
}

void MessageBubbleDelegate::invalidateColors()
{
    layouts_.clear();
    pictures_.clear();
}

std::shared_ptr<QTextLayout> MessageBubbleDelegate::shapedLine(const QString& text, const QFont& font,
                                                               char16_t slot) const
{
    // Rows share their times, marks and sender names: each is shaped once per font.
    const QString key = QChar(slot) + text;
    if (const auto it = lines_.constFind(key); it != lines_.cend())
        return *it;
    if (lines_.size() >= 4096)
        lines_.clear();
    auto line = makeLine(text, font);
    lines_.insert(key, line);
    return line;
}

void MessageBubbleDelegate::setLiveCell(const QString& messageId, bool covered, std::optional<int> contentHeight)
{
    if (covered)
        liveCovered_.insert(messageId);
    else
        liveCovered_.erase(messageId);
    if (contentHeight && liveCellHeight(messageId, -1) != *contentHeight) {
        // Kept after the widget goes, so that the row keeps its size while it scrolls in and out.
        liveHeights_[messageId] = *contentHeight;
        invalidate();
    }
}

int MessageBubbleDelegate::liveCellHeight(const QString& messageId, int fallback) const
{
    const auto it = liveHeights_.find(messageId);
    return it == liveHeights_.end() ? fallback : it->second;
}

void MessageBubbleDelegate::invalidate()
{
    layouts_.clear();
    pictures_.clear();
    lines_.clear();
    model_.forgetRowSizes();
    widthView_ = nullptr;
    estimates_ = {};
}

std::optional<AnalystSeam> MessageBubbleDelegate::seamOf(const MessageEntity& m) const
{
    if (const auto it = env_.seams.find(m.id); it != env_.seams.end())
        return it->second;
    try {
        return AnalystSeam::fromMetadata(env_.conversationId, m.id, m.metadata);
    } catch (const std::exception& caught) {
        logHandled(lcMessenger, QStringLiteral("[ChatRoom] analyst summary does not decode; left out"), caught);
        return std::nullopt;  // a malformed summary from the server is left out, not fatal
    }
}

QString MessageBubbleDelegate::keyOf(int row) const
{
    return model_.isStreamingRow(row) ? QStringLiteral("\n~stream") : model_.messageAt(row).id;
}

MessageBubbleDelegate::Stamp MessageBubbleDelegate::stampFor(int row, int width, const ChatItem* known) const
{
    if (model_.isStreamingRow(row))
        return {qHash(model_.streamingText()), width, 0, 0};
    const ChatItem item = known ? *known : model_.itemAt(row);
    return {model_.rowRevision(row), width, model_.rowShape(row), item.senderName ? qHash(*item.senderName) + 1 : 0};
}

std::shared_ptr<const MessageBubbleDelegate::Layout>
MessageBubbleDelegate::cachedLayout(const QStyleOptionViewItem& option, int row, const ChatItem* known, bool keep) const
{
    const int width = rowWidth(option);
    const bool streaming = model_.isStreamingRow(row);
    std::optional<ChatItem> asked;
    if (!known && !streaming)
        known = &asked.emplace(model_.itemAt(row));
    const Stamp stamp = stampFor(row, width, known);
    const QString key = keyOf(row);
    if (CachedLayout* cached = layouts_.object(key); cached && cached->stamp == stamp)
        return cached->layout;
    auto l = std::make_shared<const Layout>(computeLayout(option, row, streaming ? ChatItem() : *known));
    if (keep)
        layouts_.insert(key, new CachedLayout{stamp, l});
    if (!streaming)
        model_.setRowSize(row, {l->height, width, stamp.shape, true});
    return l;
}

MessageBubbleDelegate::Layout MessageBubbleDelegate::layoutFor(const QStyleOptionViewItem& option, int row) const
{
    return *cachedLayout(option, row);
}

int MessageBubbleDelegate::measure(const QStyleOptionViewItem& option, int row, bool keep) const
{
    return cachedLayout(option, row, nullptr, keep)->height;
}

bool MessageBubbleDelegate::isMeasured(const QStyleOptionViewItem& option, int row) const
{
    if (model_.isStreamingRow(row))
        return true;  // laid out exactly every time
    const auto& size = model_.rowSize(row);
    return size.exact && size.width == rowWidth(option) && size.shape == model_.rowShape(row);
}

QSize MessageBubbleDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    const int row = index.row();
    const int width = rowWidth(option);
    if (model_.isStreamingRow(row))
        return {width, cachedLayout(option, row)->height};
    const auto& size = model_.rowSize(row);
    if (size.provisional && size.width == width)
        return {width, size.height};
    // A long history opens at its newest end: the rows far above it are not read (their shape
    // needs their neighbours, their estimate their text) before the first paint; the view lays
    // them out exactly as they come near the viewport, and in idle steps.
    if ((size.height < 0 || size.width != width) && row < model_.rowCount() - kEstimatedTail) {
        const int height = provisionalHeight(option, width);
        model_.setRowSize(row, {height, width, 0, false, true});
        return {width, height};
    }
    const quint32 shape = model_.rowShape(row);
    if (size.height >= 0 && size.width == width && size.shape == shape)
        return {width, size.height};
    const int estimate = estimateHeight(row, width, shape, option.widget);
    model_.setRowSize(row, {estimate, width, shape, false});
    return {width, estimate};
}

int MessageBubbleDelegate::provisionalHeight(const QStyleOptionViewItem& option, int width) const
{
    if (estimates_.provisionalWidth == width && estimates_.provisionalHeight > 0)
        return estimates_.provisionalHeight;
    // The mean of the newest rows, which are estimated (and kept) on the way.
    const int rows = model_.rowCount();
    const int first = std::max(0, rows - kEstimatedTail);
    qint64 total = 0;
    for (int row = first; row < rows; ++row)
        total += sizeHint(option, model_.index(row)).height();
    const int height = rows > first ? int(total / (rows - first)) : 1;
    estimates_.provisionalHeight = std::max(1, height);
    estimates_.provisionalWidth = width;
    return estimates_.provisionalHeight;
}

qreal MessageBubbleDelegate::advanceOf(QStringView text, qsizetype* at) const
{
    const char16_t c = text[*at].unicode();
    if (QChar::isHighSurrogate(c) && *at + 1 < text.size() && QChar::isLowSurrogate(text[*at + 1].unicode())) {
        *at += 2;
        return estimates_.emojiAdvance;  // outside the first plane: emoji, for all the list shows
    }
    ++*at;
    float& advance = estimates_.advances[c];
    if (advance < 0)
        advance = float(estimates_.metrics->horizontalAdvance(QChar(c)));
    return advance;
}

// Greedy wrapping as the bubble's text layout does it: breaks at spaces, inside a word only when
// the word is wider than a line. Answers the lines and the width of the last one.
int MessageBubbleDelegate::estimateLines(QStringView text, qreal width, qreal* lastWidth) const
{
    int lines = 0;
    qreal line = 0;
    for (const QStringView part : text.split(u'\n')) {
        ++lines;
        line = 0;          // up to the end of the line's last word
        qreal spaces = 0;  // after it
        for (qsizetype i = 0; i < part.size();) {
            qreal word = 0;
            while (i < part.size() && !part[i].isSpace())
                word += advanceOf(part, &i);
            if (line + spaces + word <= width) {
                line += spaces + word;
            } else if (word <= width) {
                ++lines;
                line = word;
            } else {
                const qreal room = line > 0 ? width - line - spaces : width;
                const int extra = int(std::ceil((word - std::max<qreal>(room, 0)) / width));
                lines += extra;
                line = word - std::max<qreal>(room, 0) - (extra - 1) * width;
            }
            spaces = 0;
            while (i < part.size() && part[i].isSpace())
                spaces += advanceOf(part, &i);
        }
    }
    *lastWidth = line;
    return std::max(1, lines);
}

// Close to computeLayout for the common rows, without shaping any text: text is wrapped with
// the advances of its characters, the footer measured from its parts. The view replaces the
// estimate with the exact height before the row is painted.
int MessageBubbleDelegate::estimateHeight(int row, int W, quint32 shape, const QWidget* widget) const
{
    // What the estimate needs of the row's computed fields is in its shape bits.
    struct {
        bool showDate, isLastInGroup, isMe;
        BubbleKind kind;
    } item{(shape & ChatMessagesModel::kShapeDate) != 0, (shape & ChatMessagesModel::kShapeLastInGroup) != 0,
           (shape & ChatMessagesModel::kShapeMe) != 0, ChatMessagesModel::shapeKind(shape)};
    if (!estimates_.metrics) {
        estimates_.metrics = std::make_unique<QFontMetricsF>(fonts_.text);
        estimates_.advances.assign(0x10000, -1.f);
        estimates_.emojiAdvance = estimates_.metrics->horizontalAdvance(QStringLiteral("\U0001F600"));
        int natural = 0, last = 0;
        const auto two = makeText(QStringLiteral("x\nx"), fonts_.text, 1000, &natural, &last);
        estimates_.lineHeight = two->lineAt(0).height();
        estimates_.lineStep = two->lineAt(1).y();
        // The footer: its marks, the widest time and the gap between them, as computeLayout joins them.
        const QFontMetricsF footer(fonts_.footerItalic);
        const AppLocalizations* t = AppLocalizations::of(widget);
        estimates_.footerEdited = footer.horizontalAdvance(t ? t->chatEdited() : QStringLiteral("Edited"));
        estimates_.footerMesh = footer.horizontalAdvance(t ? t->chatViaMesh() : QStringLiteral("via mesh"));
        estimates_.footerGap = footer.horizontalAdvance(QStringLiteral("  "));
        qreal digit = 0;
        for (char d = '0'; d <= '9'; ++d)
            digit = std::max(digit, footer.horizontalAdvance(QLatin1Char(d)));
        estimates_.footerTime = 4 * digit + footer.horizontalAdvance(QLatin1Char(':'));
    }
    const MessageEntity& m = model_.messageAt(row);
    int y = item.showDate ? M::kDayLabelHeight + 2 * M::kDayLabelMargin : 0;
    if (m.isSystem && model_.context().conversationType == QLatin1String("AI_ANALYST")
        && (env_.seams.count(m.id) || m.metadata))
        y += M::kSeamHeight + 6;
    if (item.kind == BubbleKind::SystemLine) {
        if (m.content.contains(QLatin1String("call_invite")))
            return y + M::kInviteCardHeight + 2 * M::kSystemMargin;
        return y + 28 + 2 * M::kSystemMargin;
    }
    const int gap = item.isLastInGroup ? M::kGapLastInGroup : M::kGapInGroup;
    const bool sender = !item.isMe && (shape & ChatMessagesModel::kShapeHasSenderName)
        && (shape & ChatMessagesModel::kShapeShowsSender);
    if (item.kind == BubbleKind::VideoNote)
        return y + (sender ? 18 : 0) + M::kVideoNoteDiameter + 4 + 16 + gap;
    const int innerMax = std::min(int(W * M::kMaxBubbleFraction), M::kMaxBubbleWidth) - 2 * M::kBubblePadH;
    const bool mesh = conventions::isMeshTransport(m);
    const qreal footerW =
        std::ceil((mesh ? estimates_.footerMesh + estimates_.footerGap : 0)
                  + (m.isEdited ? estimates_.footerEdited + estimates_.footerGap : 0) + estimates_.footerTime)
        + (item.isMe ? 3 + M::kTickSize : 0);
    auto textHeightOf = [&](const QString& text, qreal* lastWidth) {
        const int lines = estimateLines(text, innerMax, lastWidth);
        return int(std::ceil((lines - 1) * estimates_.lineStep + estimates_.lineHeight));
    };
    int body = 0;
    qreal last = -1;
    switch (item.kind) {
    case BubbleKind::Image:
    case BubbleKind::Video: body = M::kImageHeight; break;
    case BubbleKind::Document: body = M::kDocumentHeight; break;
    case BubbleKind::Audio: body = M::kAudioHeight; break;
    case BubbleKind::Poll: body = liveCellHeight(m.id, M::kPollHeight); break;
    case BubbleKind::Contact: body = M::kContactCardHeight; break;
    default: body = textHeightOf(shownBody(m.content), &last); break;
    }
    const bool inline_ = last >= 0 && std::ceil(last) + M::kFooterGap + footerW <= innerMax;
    int h = M::kBubblePadTop + (sender ? 19 : 0) + (isForwarded(m) ? 19 : 0) + body + (inline_ ? 0 : 19)
        + M::kBubblePadBottom;
    if (!m.reactions.empty())
        h += 4 + M::kReactionHeight;
    return y + h + gap;
}

QString MessageBubbleDelegate::dayLabel(const QDate& day, const QDate& today, const QLocale& locale,
                                        const QString& todayText, const QString& yesterdayText)
{
    if (day == today)
        return todayText;
    if (day == today.addDays(-1))
        return yesterdayText;
    return locale.toString(day, day.year() == today.year() ? QStringLiteral("d MMMM") : QStringLiteral("d MMMM yyyy"));
}

QString MessageBubbleDelegate::shownBody(const QString& text, QList<TextLink>* links)
{
    // Another user's text: what could reorder or hide its letters goes before links are looked for,
    // so plain runs and links read alike.
    const QString shown = shownOutsideText(shownText(text));
    // A short text without direction controls shows as it is: its height needs no link search.
    if (!links && shown.size() <= kMaxShownLinkLength && !containsBidiControl(shown))
        return shown;
    QList<TextLink> found = findTextLinks(shown);
    const QString withLinks = withShownLinks(shown, found);
    if (links)
        *links = std::move(found);
    return withLinks;
}

QPainterPath MessageBubbleDelegate::boxRows(const QRectF& box, bool isMe, bool tail, const QRect& rows, qreal edgeWidth)
{
    if (edgeWidth > 0) {
        if (auto band = straightEdgeRowsOf(box, rows, edgeWidth))
            return *band;
        return bubbleEdge(box, isMe, tail, edgeWidth);
    }
    if (auto band = straightRowsOf(box, rows))
        return *band;
    return bubblePath(box, isMe, tail);
}

QString MessageBubbleDelegate::shownText(const QString& text)
{
    qsizetype cut = std::min<qsizetype>(text.size(), M::kMaxShownChars);
    // Line breaks are looked for inside the character bound only, so a huge text costs no more.
    const QStringView head = QStringView(text).left(cut);
    qsizetype lineBreak = -1;
    for (int lines = 0; lines < M::kMaxShownLines; ++lines) {
        lineBreak = head.indexOf(u'\n', lineBreak + 1);
        if (lineBreak < 0)
            break;
    }
    if (lineBreak >= 0)
        cut = lineBreak;  // the end of the last line shown
    return conventions::truncateQuote(text, int(cut));
}

QString MessageBubbleDelegate::systemLineText(const QString& content, const AppLocalizations* t)
{
    using conventions::SystemAction;
    const conventions::SystemEvent e = conventions::decodeSystemEvent(content);
    if (!t)
        return content;
    switch (e.action) {
    case SystemAction::GroupCreated: return t->groupCreated();
    case SystemAction::MemberAdded: return t->memberJoined(isolatedName(e.name));
    case SystemAction::MemberLeft: return t->memberLeftGroup(isolatedName(e.name));
    case SystemAction::MemberRemoved: return t->memberWasRemoved(isolatedName(e.name));
    case SystemAction::RoleChanged: return t->roleChangedTo(isolatedName(e.name), isolatedName(e.role));
    case SystemAction::CallInvite:
    case SystemAction::Raw: return content;
    }
    return content;
}

bool MessageBubbleDelegate::isReadByOthers(const MessageEntity& m) const
{
    if (m.isRead)
        return true;
    const QString me = env_.currentUserId.value_or(QString());
    for (const auto& c : env_.readCursors)
        if (c.userId != me && c.lastReadAt && !c.lastReadAt->isBefore(m.sentAt))
            return true;
    return false;
}

bool MessageBubbleDelegate::isAwaitingServer(const MessageEntity& m) const
{
    return conventions::isTempId(m.id) || env_.awaitingMessageIds.count(m.id) > 0;
}

MessageBubbleDelegate::Layout MessageBubbleDelegate::computeLayout(const QStyleOptionViewItem& option, int row,
                                                                   const ChatItem& item) const
{
    Layout l;
    const int W = rowWidth(option);
    const AppLocalizations* t = AppLocalizations::of(option.widget);
    int y = 0;

    if (model_.isStreamingRow(row)) {
        l.mode = Layout::Mode::Streaming;
        const int maxW = std::min(int(W * M::kMaxBubbleFraction), M::kMaxBubbleWidth);
        const QSize size =
            AnalystStreamingBubble::paintBubble(nullptr, {}, model_.streamingText(), maxW, 1, option.widget);
        l.bubble = QRect(QPoint(M::kSideMargin, 4), size);
        l.content = l.bubble;
        l.height = l.bubble.bottom() + 1 + M::kGapLastInGroup;
        return l;
    }

    const MessageEntity& m = model_.messageAt(row);
    const QString language = t ? t->localeName() : QStringLiteral("en");
    l.time = timeOf(m, language);
    if (item.showDate) {
        l.dayLabel = QRect(0, M::kDayLabelMargin, W, M::kDayLabelHeight);
        y = l.dayLabel.bottom() + 1 + M::kDayLabelMargin;
    }
    // The analyst's work summary above its answer.
    if (m.isSystem && model_.context().conversationType == QLatin1String("AI_ANALYST")) {
        if (seamOf(m)) {
            l.seam = QRect(M::kSideMargin, y + 2, W - 2 * M::kSideMargin, M::kSeamHeight);
            y = l.seam.bottom() + 1 + 4;
        }
    }

    if (item.kind == BubbleKind::SystemLine) {
        y += M::kSystemMargin;
        if (const auto invite = conventions::decodeCallInvite(m.content)) {
            l.mode = Layout::Mode::InviteCard;
            const int w = std::min(M::kInviteCardWidth, W - 2 * M::kSideMargin);
            l.bubble = QRect((W - w) / 2, y, w, M::kInviteCardHeight);
            const int bw = (w - 16 * 2 - 10) / 2;
            const int by = l.bubble.bottom() - 14 - M::kInviteButtonHeight + 1;
            l.reject = QRect(l.bubble.left() + 16, by, bw, M::kInviteButtonHeight);
            l.accept = QRect(l.reject.right() + 11, by, bw, M::kInviteButtonHeight);
            l.line = t ? t->dashboardIncomingCall() : QStringLiteral("Incoming call");
            if (!invite->fromUserName.isEmpty())
                l.line = shownText(l.line + QStringLiteral(" · ") + isolatedName(invite->fromUserName));
        } else {
            const QString line = systemLineText(m.content, t);
            l.line = shownText(line);
            const QString missed = t ? t->messengerMissedCall() : QStringLiteral("Missed call");
            if (conventions::isMissedCallText(line, missed)) {
                l.mode = Layout::Mode::MissedCall;
                // The server's notice is in a language of its own choosing; the chip says it in
                // the reader's.
                if (item.isMine)
                    l.line = t ? t->callNoAnswer() : QStringLiteral("No answer");
                else if (t)
                    l.line = conventions::missedCallLine(line, missed);
                QFont f = AppFonts::inter(13, item.isMine ? 400 : 600);
                f.setItalic(item.isMine);
                const int textW = std::min(int(std::ceil(QFontMetricsF(f).horizontalAdvance(l.line))) + 2, W - 160);
                const int w = 12 + 20 + 8 + textW + 10 + QFontMetrics(fonts_.footer).horizontalAdvance(l.time)
                    + (item.isMine ? 0 : 8 + 20) + 14;
                l.bubble = QRect((W - w) / 2, y, w, 34);
            } else {
                l.mode = Layout::Mode::SystemPill;
                QFont f = AppFonts::inter(M::kSystemTextSize);
                f.setItalic(true);
                int natural = 0, last = 0;
                l.text = makeText(l.line, f, std::max(80, int(W * 0.8) - 2 * M::kSystemPillPadH), &natural, &last);
                const int h = textHeight(*l.text);
                const int w = natural + 2 * M::kSystemPillPadH;
                l.bubble = QRect((W - w) / 2, y, w, h + 2 * M::kSystemPillPadV);
                l.content =
                    l.bubble.adjusted(M::kSystemPillPadH, M::kSystemPillPadV, -M::kSystemPillPadH, -M::kSystemPillPadV);
            }
        }
        l.height = l.bubble.bottom() + 1 + M::kSystemMargin;
        return l;
    }

    const int maxW = std::min(int(W * M::kMaxBubbleFraction), M::kMaxBubbleWidth);
    const int innerMax = maxW - 2 * M::kBubblePadH;
    const bool showSender = !item.isMe && item.senderName && !item.senderName->isEmpty() && item.showSenderName;

    // Footer: "via mesh", "Edited", "too long", the time and, on own messages, the read tick.
    QStringList footer;
    if (conventions::isMeshTransport(m))
        footer << (t ? t->chatViaMesh() : QStringLiteral("via mesh"));
    if (m.isEdited)
        footer << (t ? t->chatEdited() : QStringLiteral("Edited"));
    if (item.tooLongToSend)
        footer << (t ? t->chatMessageTooLong() : QStringLiteral("Message is too long to send"));
    footer << l.time;
    l.footerText = footer.join(QStringLiteral("  "));
    const int footerW =
        QFontMetrics(fonts_.footerItalic).horizontalAdvance(l.footerText) + (item.isMe ? 3 + M::kTickSize : 0);
    // The marks ("via mesh", "Edited") in italics, the time upright after them. The gap between
    // them is a measured step, not spaces shaped with the marks: a right-to-left mark puts its
    // trailing spaces on its left and would touch the time.
    footer.removeLast();
    if (!footer.isEmpty()) {
        l.marksLine = shapedLine(footer.join(QStringLiteral("  ")), fonts_.footerItalic, 'm');
        l.timeOffset =
            lineWidth(l.marksLine) + QFontMetricsF(fonts_.footerItalic).horizontalAdvance(QStringLiteral("  "));
    }
    l.timeLine = shapedLine(l.time, fonts_.footer, 't');
    const int footerH = 16;

    if (item.kind == BubbleKind::VideoNote) {
        l.mode = Layout::Mode::VideoNote;
        const int d = M::kVideoNoteDiameter;
        const int x = item.isMe ? W - M::kSideMargin - d : M::kSideMargin;
        if (showSender) {
            l.sender = QRect(x + 6, y, d + 74, 16);
            l.senderLine = shapedLine(fittedName(isolatedName(*item.senderName), fonts_.sender, l.sender.width()),
                                      fonts_.sender, 's');
            y += 18;
        }
        l.bubble = QRect(x, y, d, d);
        // The live player draws its ring around the circle.
        l.content = l.bubble.adjusted(-3, -3, 3, 3);
        l.footer = QRect(item.isMe ? l.bubble.right() + 1 - footerW : x + 6, l.bubble.bottom() + 4, footerW, footerH);
        l.height = l.footer.bottom() + 1 + (item.isLastInGroup ? M::kGapLastInGroup : M::kGapInGroup);
        return l;
    }

    const QColor linkColor = item.isMe ? QColor(255, 255, 255, 217) : AppColors::of(option.widget).primary;
    int contentW = 0;
    int contentH = 0;
    int lastLine = 0;
    bool textLike = false;
    bool mediaKind = false;
    switch (item.kind) {
    case BubbleKind::Image:
    case BubbleKind::Video:
        contentW = std::min(M::kImageWidth, innerMax);
        contentH = M::kImageHeight;
        mediaKind = true;
        break;
    case BubbleKind::Document:
        contentW = std::min(240, innerMax);
        contentH = liveCellHeight(m.id, M::kDocumentHeight);
        break;
    case BubbleKind::Audio:
        contentW = std::min(220, innerMax);
        contentH = liveCellHeight(m.id, M::kAudioHeight);
        break;
    case BubbleKind::Poll:
        contentW = std::min(M::kPollWidth, innerMax);
        contentH = liveCellHeight(m.id, M::kPollHeight);
        break;
    case BubbleKind::Contact:
        if (conventions::decodeContactCard(m.content)) {
            contentW = std::min(240, innerMax);
            contentH = M::kContactCardHeight;
            break;
        }
        [[fallthrough]];
    default: {
        const QString shown = shownBody(m.content, &l.links);
        l.text = makeText(shown, fonts_.text, innerMax, &contentW, &lastLine, linkFormats(l.links, linkColor));
        contentH = textHeight(*l.text);
        textLike = true;
        if (item.kind == BubbleKind::BotContent) {
            // A bot answer is drawn by its live view; its height is the view's once known, and the
            // footer goes under it. Cards, players, tables and code take the bubble's whole width;
            // plain Markdown is about as wide as its source text (markers only make that wider).
            static const QRegularExpression wide(QStringLiteral("\\[ACTION:|\\[▶|```|\\|"));
            contentW = m.content.contains(wide) ? innerMax : std::min(innerMax, contentW + 8);
            contentH = liveCellHeight(m.id, contentH);
            textLike = false;
        }
        break;
    }
    }
    // Caption under a picture or video.
    int captionW = 0, captionLast = 0, captionH = 0;
    if (mediaKind && !m.content.isEmpty() && m.content != m.fileName.value_or(QString())) {
        const QString shown = shownBody(m.content, &l.captionLinks);
        l.captionText =
            makeText(shown, fonts_.text, innerMax, &captionW, &captionLast, linkFormats(l.captionLinks, linkColor));
        captionH = textHeight(*l.captionText);
    }

    // Rounded up: the rounded-down advance is narrower than the drawn name and would cut it short.
    const QString senderName = showSender ? isolatedName(*item.senderName) : QString();
    const int senderW = showSender ? int(std::ceil(QFontMetricsF(fonts_.sender).horizontalAdvance(senderName))) : 0;
    const QString forwarded = forwardedLabel(m, t, env_.contactNames);
    const int forwardedW =
        forwarded.isEmpty() ? 0 : int(std::ceil(QFontMetricsF(fonts_.footerItalic).horizontalAdvance(forwarded)));
    int bodyW = std::max({contentW, captionW, std::min(senderW, innerMax), std::min(forwardedW, innerMax)});
    bool footerInline = false;
    const int trailing = textLike ? lastLine : (l.captionText ? captionLast : -1);
    if (trailing >= 0 && trailing + M::kFooterGap + footerW <= innerMax) {
        footerInline = true;
        bodyW = std::max(bodyW, trailing + M::kFooterGap + footerW);
    } else {
        bodyW = std::max(bodyW, footerW);
    }
    const bool edgeToEdge = mediaKind && !l.captionText;
    const int padH = edgeToEdge ? 4 : M::kBubblePadH;
    const int bw = bodyW + 2 * padH;
    const int bx = item.isMe ? W - M::kSideMargin - bw : M::kSideMargin;
    int cy = y + (edgeToEdge && !showSender ? 4 : M::kBubblePadTop);
    if (showSender) {
        l.sender = QRect(bx + M::kBubblePadH, y + M::kBubblePadTop, std::min(senderW, innerMax), 16);
        l.senderLine = shapedLine(fittedName(senderName, fonts_.sender, l.sender.width()), fonts_.sender, 's');
        cy = l.sender.bottom() + 1 + 3;
    }
    if (!forwarded.isEmpty()) {
        const int top = showSender ? cy : y + M::kBubblePadTop;
        l.forwarded = QRect(bx + M::kBubblePadH, top, std::min(forwardedW, innerMax), 16);
        l.forwardedLine =
            shapedLine(fittedName(forwarded, fonts_.footerItalic, l.forwarded.width()), fonts_.footerItalic, 'f');
        cy = l.forwarded.bottom() + 1 + 3;
    }
    l.content = QRect(bx + padH, cy, contentW, contentH);
    cy = l.content.bottom() + 1;
    if (l.captionText) {
        l.caption = QRect(bx + M::kBubblePadH, cy + 6, captionW, captionH);
        cy = l.caption.bottom() + 1;
    }
    if (footerInline) {
        l.footer = QRect(bx + bw - padH - footerW, cy - footerH + 1, footerW, footerH);
    } else {
        l.footer = QRect(bx + bw - padH - footerW, cy + 3, footerW, footerH);
        cy = l.footer.bottom() + 1;
    }
    l.bubble = QRect(bx, y, bw, cy + (edgeToEdge ? 5 : M::kBubblePadBottom) - y);
    l.shape = bubblePath(QRectF(l.bubble), item.isMe, item.isLastInGroup);
    if (!item.isMe)
        l.edge = bubbleEdge(QRectF(l.bubble), item.isMe, item.isLastInGroup, 1);
    y = l.bubble.bottom() + 1;

    // Reactions under the box, wrapping inside the bubble's maximum width.
    if (!m.reactions.empty()) {
        const auto groups = groupReactions(m.reactions);
        const QFontMetrics em(fonts_.reactionEmoji);
        const QFontMetrics cm(fonts_.reactionCount);
        int cx = 0;
        int cyR = y + 4;
        std::vector<QRect> rowChips;
        auto flush = [&] {
            const int rowW = rowChips.empty() ? 0 : rowChips.back().right() + 1;
            const int shift = item.isMe ? W - M::kSideMargin - rowW : M::kSideMargin;
            for (QRect r : rowChips)
                l.chips.push_back(r.translated(shift, 0));
            rowChips.clear();
        };
        for (const auto& g : groups) {
            int w = 10 + em.horizontalAdvance(g.emoji) + 10;
            const QString count = g.users.size() > 1 ? readerNumber(g.users.size(), language) : QString();
            if (!count.isEmpty())
                w += 4 + cm.horizontalAdvance(count);
            if (cx > 0 && cx + w > maxW) {
                flush();
                cx = 0;
                cyR += M::kReactionHeight + M::kReactionGapV;
            }
            rowChips.push_back(QRect(cx, cyR, w, M::kReactionHeight));
            cx += w + M::kReactionGapH;
            l.chipEmoji.push_back(g.emoji);
            l.chipCounts.push_back(count);
            l.chipMine.push_back(env_.currentUserId && g.users.contains(*env_.currentUserId));
        }
        flush();
        y = cyR + M::kReactionHeight;
    }
    l.height = y + (item.isLastInGroup ? M::kGapLastInGroup : M::kGapInGroup);
    return l;
}

QRect MessageBubbleDelegate::bubbleRect(const QStyleOptionViewItem& option, int row) const
{
    if (row < 0 || row >= model_.messageCount())
        return {};
    return cachedLayout(option, row)->bubble.translated(option.rect.topLeft());
}

MessageBubbleDelegate::HitResult MessageBubbleDelegate::hitTest(const QStyleOptionViewItem& option, int row,
                                                                const QPoint& viewPos) const
{
    HitResult none;
    if (row < 0 || row >= model_.messageCount())
        return none;
    const ChatItem item = model_.itemAt(row);
    const auto layout = cachedLayout(option, row, &item);
    const Layout& l = *layout;
    const QPoint pos = viewPos - option.rect.topLeft();
    const MessageEntity& m = model_.messageAt(row);
    switch (l.mode) {
    case Layout::Mode::InviteCard:
        if (l.accept.contains(pos))
            return {Hit::InviteAccept, {}};
        if (l.reject.contains(pos))
            return {Hit::InviteReject, {}};
        return none;
    case Layout::Mode::MissedCall:
        if (l.bubble.contains(pos) && item.canCallBack)
            return {Hit::CallBack, {}};
        return none;
    case Layout::Mode::SystemPill:
    case Layout::Mode::Streaming: return none;
    default: break;
    }
    for (size_t i = 0; i < l.chips.size(); ++i)
        if (l.chips[i].contains(pos))
            return {Hit::Reaction, l.chipEmoji[i]};
    if (!l.bubble.contains(pos))
        return none;
    if (l.content.contains(pos)) {
        if (item.kind == BubbleKind::Image)
            return {Hit::Image, {}};
        if (item.kind == BubbleKind::Video)
            return {Hit::Video, {}};
        if (item.kind == BubbleKind::Contact) {
            if (const auto card = conventions::decodeContactCard(m.content))
                return {Hit::ContactCard, card->userId.value_or(QString())};
        }
        if (l.text) {
            const QPointF local = pos - l.content.topLeft();
            for (int i = 0; i < l.text->lineCount(); ++i) {
                const QTextLine line = l.text->lineAt(i);
                if (local.y() < line.y() || local.y() > line.y() + line.height())
                    continue;
                if (local.x() > line.naturalTextWidth())
                    break;
                const int at = line.xToCursor(local.x());
                for (const TextLink& link : l.links)
                    if (at >= link.start && at < link.start + link.length)
                        return {Hit::Link, link.text};
                break;
            }
        }
    }
    return {Hit::Bubble, {}};
}

void MessageBubbleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid())
        return;
    const int row = index.row();
    const bool streaming = model_.isStreamingRow(row);
    const ChatItem item = streaming ? ChatItem() : model_.itemAt(row);
    const auto layout = cachedLayout(option, row, streaming ? nullptr : &item);
    const Layout& l = *layout;
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate(option.rect.topLeft());

    if (l.mode == Layout::Mode::Streaming) {
        paintStreaming(p, option, l);
        p.restore();
        return;
    }
    const auto& c = AppColors::of(option.widget);
    const AppLocalizations* t = AppLocalizations::of(option.widget);
    const MessageEntity& m = model_.messageAt(row);

    if (!l.dayLabel.isNull()) {
        const QString label =
            dayLabel(item.day, QDate::currentDate(), QLocale(t ? t->localeName() : QStringLiteral("en")),
                     t ? t->today() : QStringLiteral("Today"), t ? t->yesterday() : QStringLiteral("Yesterday"));
        const QFont& f = fonts_.dayLabel;
        const int w = QFontMetrics(f).horizontalAdvance(label) + 24;
        const QRectF pill((l.dayLabel.width() - w) / 2.0, l.dayLabel.top(), w, l.dayLabel.height());
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(c.card, 0.92));
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        p.setPen(c.textSecondary);
        p.setFont(f);
        p.drawText(pill, Qt::AlignCenter, label);
    }
    if (!l.seam.isNull()) {
        if (const auto seam = seamOf(m))
            AnalystSeamWidget::paintPill(p, l.seam, AnalystSeamWidget::lineFor(*seam, t), option.widget);
    }

    if (l.mode == Layout::Mode::SystemPill || l.mode == Layout::Mode::MissedCall || l.mode == Layout::Mode::InviteCard)
        paintSystem(p, option, item, l, c);
    else if (!paintBubbleFromPicture(p, option, row, item, layout, c))
        paintBubble(p, option, row, item, l, c);
    p.restore();
}

qint64 MessageBubbleDelegate::pictureStateOf(const MessageEntity& m, BubbleKind kind) const
{
    if (!images_)
        return 0;
    QString url;
    if (kind == BubbleKind::Image)
        url = m.thumbnailLargeUrl.value_or(m.fileUrl.value_or(QString()));
    else if (kind == BubbleKind::Video)
        url = m.thumbnailMediumUrl.value_or(QString());
    else if (kind == BubbleKind::Contact)
        url = conventions::decodeContactCard(m.content).value_or(conventions::ContactCard{}).avatar.value_or(QString());
    if (url.isEmpty())
        return 0;
    const QImage image = images_->image(url);
    if (!image.isNull())
        return image.cacheKey();
    return images_->hasFailed(url) ? -1 : 0;
}

bool MessageBubbleDelegate::paintBubbleFromPicture(QPainter& p, const QStyleOptionViewItem& option, int row,
                                                   const ChatItem& item, const std::shared_ptr<const Layout>& layout,
                                                   const AppColorsExtension& c) const
{
    const Layout& l = *layout;
    const MessageEntity& m = model_.messageAt(row);
    // A picture lands on whole device pixels, unshifted by a swipe, over an opaque box. Search
    // marks lay translucent boxes over each other, which a picture would blend in another order:
    // those rows (they are few) are drawn directly.
    if (l.mode != Layout::Mode::Bubble || item.isSearchMatch || item.isCurrentSearchMatch || swipes_.contains(m.id)
        || (!item.isMe && c.card.alpha() != 255))
        return false;
    const QTransform& world = p.worldTransform();
    const qreal dpr = p.device() ? p.device()->devicePixelRatio() : 1;
    if (world.type() > QTransform::TxTranslate || world.dx() != std::floor(world.dx())
        || world.dy() != std::floor(world.dy()) || dpr != std::floor(dpr) || p.opacity() != 1
        || p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;

    // A box too small for its corners to keep apart is drawn directly.
    const auto corners = bubbleCorners(l.bubble, item.isMe, item.isLastInGroup);
    for (size_t i = 0; i < corners.size(); ++i)
        for (size_t j = i + 1; j < corners.size(); ++j)
            if (corners[i].square.intersects(corners[j].square))
                return false;
    const quint32 marks = (item.isMe && isReadByOthers(m) ? 1u : 0u)
        | (p.layoutDirection() == Qt::RightToLeft ? 2u : 0u) | (env_.failedMessageIds.count(m.id) ? 4u : 0u)
        | (env_.awaitingMessageIds.count(m.id) ? 8u : 0u);
    const qint64 pictureState = pictureStateOf(m, item.kind);
    RowPicture* picture = pictures_.object(m.id);
    const bool current = picture && picture->layout == layout && picture->marks == marks
        && picture->pictureState == pictureState && picture->dpr == dpr;
    if (!current) {
        // A row painted once may never show again (a conversation opening paints a screen of
        // rows once): drawn directly, its picture made when it paints a second time.
        auto seen = std::make_unique<RowPicture>();
        seen->layout = layout;
        seen->marks = marks;
        seen->pictureState = pictureState;
        seen->dpr = dpr;
        pictures_.insert(m.id, seen.release(), 1);
        paintBubble(p, option, row, item, l, c);
        return true;
    }
    if (picture->image.isNull()) {
        // The box with its outline ring (half a pixel outside it) and all inside it.
        const QRect area = l.bubble.adjusted(-1, -1, 1, 1);
        auto fresh = std::make_unique<RowPicture>();
        fresh->layout = layout;
        fresh->marks = marks;
        fresh->pictureState = pictureState;
        fresh->dpr = dpr;
        fresh->at = area.topLeft();
        // Images of parts of the row, painted as the row's painter paints.
        auto draw = [&](const QRect& rect, auto&& paint) {
            QImage image(rect.size() * int(dpr), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::transparent);
            QPainter ip(&image);
            ip.setRenderHints(p.renderHints());
            ip.setLayoutDirection(p.layoutDirection());
            ip.setFont(p.font());
            ip.setPen(p.pen());
            ip.setBrush(p.brush());
            ip.translate(-rect.topLeft());
            paint(ip);
            ip.end();
            return image;
        };
        fresh->image =
            draw(area, [&](QPainter& ip) { paintBubble(ip, option, row, item, l, c, BoxPart | InsidePart); });
        // A pixel the box covers in part blends its colour with what is under the row: such
        // pixels are not in the picture. Layers of a solid box blended one by one give what
        // drawing the box there gives, so each corner keeps one image per layer; a gradient
        // blends its own way (interpolating by the cover), so those corners are drawn.
        const bool ring = !item.isMe && !isDarkColor(c.background);
        std::vector<int> rows;
        for (const BubbleCorner& corner : corners) {
            // A corner's few rows make few spans: no bands needed.
            const QImage fill = draw(corner.square, [&](QPainter& ip) { paintBox(ip, item, l, c, FillLayer); });
            std::vector<QImage> layers;
            if (!item.isMe) {
                layers.push_back(fill);
                if (ring)
                    layers.push_back(draw(corner.square, [&](QPainter& ip) { paintBox(ip, item, l, c, RingLayer); }));
            }
            if (cutCorner(fresh->image, area.topLeft(), corner.square, fill, layers, &fresh->corners))
                for (int y = corner.square.top(); y <= corner.square.bottom(); ++y)
                    rows.push_back(y);
        }
        if (item.isMe) {
            // Whole rows of the box, in bands as paintBubble draws it.
            std::sort(rows.begin(), rows.end());
            rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
            for (size_t i = 0; i < rows.size();) {
                size_t j = i + 1;
                while (j < rows.size() && rows[j] == rows[j - 1] + 1 && j - i < 8)
                    ++j;
                fresh->drawnCorners.push_back(QRect(area.left(), rows[i], area.width(), int(j - i)));
                i = j;
            }
        }
        // The chips' pixels their card covers whole: their emoji and counts, shaped once. The edges
        // blend with what lies under the row and are drawn with each paint.
        qsizetype bytes = fresh->image.sizeInBytes();
        if (c.card.alpha() == 255) {
            for (size_t i = 0; i < l.chips.size(); ++i) {
                const QRect square = l.chips[i];
                QImage chip = draw(square, [&](QPainter& ip) { paintChip(ip, l, i, c); });
                const QImage card = draw(square, [&](QPainter& ip) { paintChip(ip, l, i, c, ChipCard); });
                cutCorner(chip, square.topLeft(), square, card, {}, nullptr);
                bytes += chip.sizeInBytes();
                fresh->chips.emplace_back(square.topLeft(), std::move(chip));
            }
        }
        const int cost = int(std::max<qsizetype>(1, bytes / 1024));
        picture = fresh.get();
        if (!pictures_.insert(m.id, fresh.release(), cost)) {
            // Larger than the whole cache: drawn directly, not kept.
            paintBubble(p, option, row, item, l, c);
            return true;
        }
    }
    for (const QRect& band : picture->drawnCorners) {
        p.save();
        p.setClipRect(band, Qt::IntersectClip);
        paintBox(p, item, l, c, FillLayer);
        p.restore();
    }
    p.drawImage(picture->at, picture->image);
    for (const auto& [at, image] : picture->corners)
        p.drawImage(at, image);
    if (picture->chips.empty()) {
        paintChips(p, l, c);
    } else {
        for (size_t i = 0; i < picture->chips.size(); ++i) {
            paintChip(p, l, i, c, ChipCard | ChipMarks);
            p.drawImage(picture->chips[i].first, picture->chips[i].second);
        }
    }
    return true;
}

void MessageBubbleDelegate::paintSystem(QPainter& p, const QStyleOptionViewItem& option, const ChatItem& item,
                                        const Layout& l, const AppColorsExtension& c) const
{
    const AppLocalizations* t = AppLocalizations::of(option.widget);
    const QRectF box = l.bubble;
    if (l.mode == Layout::Mode::SystemPill) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(c.card, 0.6));
        const qreal r = std::min<qreal>(box.height() / 2, 12);
        p.drawRoundedRect(box, r, r);
        p.setPen(c.textSecondary);
        if (l.text) {
            // Centre every line in the pill.
            for (int i = 0; i < l.text->lineCount(); ++i) {
                const QTextLine line = l.text->lineAt(i);
                const qreal x = l.content.left() + (l.content.width() - line.naturalTextWidth()) / 2 - line.x();
                line.draw(&p, QPointF(x, l.content.top()));
            }
        }
        return;
    }
    if (l.mode == Layout::Mode::MissedCall) {
        const bool own = item.isMine;
        // The tint lies on an opaque card, so the time and text read over a busy wallpaper too.
        const QRectF chip = box.adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(c.card);
        p.drawRoundedRect(chip, box.height() / 2, box.height() / 2);
        p.setPen(own ? QPen(withOpacity(c.border, 0.9), 1) : QPen(withOpacity(c.error, 0.3), 1));
        p.setBrush(own ? Qt::NoBrush : QBrush(withOpacity(c.error, 0.10)));
        p.drawRoundedRect(chip, box.height() / 2, box.height() / 2);
        // Laid out from the left and placed from the reading start: in a right-to-left language the
        // missed-call mark starts the chip at the right and the call button ends it at the left.
        const Qt::LayoutDirection direction = option.direction;
        const auto placed = [&](const QRectF& logical) { return placedInRow(direction, QRectF(box), logical); };
        qreal x = box.left() + 12;
        drawIcon(p, placed(QRectF(x, box.top(), 20, box.height())), own ? Glyph::callMade : Glyph::callMissed, 18,
                 own ? c.textSecondary : c.error);
        x += 28;
        QFont f = AppFonts::inter(13, own ? 400 : 600);
        f.setItalic(own);
        p.setFont(f);
        p.setPen(own ? c.textSecondary : c.textPrimary);
        const QString& time = l.time;
        const int timeW = QFontMetrics(fonts_.footer).horizontalAdvance(time);
        const qreal textW = box.right() - x - 10 - timeW - (own ? 0 : 28) - 14;
        const QFontMetricsF lineMetrics(f, p.device());
        const QString shown = lineMetrics.horizontalAdvance(l.line) <= textW + 1
            ? l.line
            : lineMetrics.elidedText(l.line, Qt::ElideRight, textW);
        drawRowText(p, placed(QRectF(x, box.top(), textW + 2, box.height())), shown, direction);
        x += textW + 10;
        p.setFont(fonts_.footer);
        p.setPen(c.textSecondary);
        p.drawText(placed(QRectF(x, box.top(), timeW, box.height())), Qt::AlignVCenter | Qt::AlignHCenter, time);
        if (!own)
            drawIcon(p, placed(QRectF(box.right() - 14 - 20, box.top(), 20, box.height())), Glyph::call, 18, c.primary);
        return;
    }
    // Call-invite card.
    p.setPen(QPen(withOpacity(c.primary, 0.35), 1));
    p.setBrush(c.card);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    drawIcon(p, QRectF(box.left() + 16, box.top() + 14, 22, 24), Glyph::call, 20, c.primary);
    p.setPen(c.textPrimary);
    const QFont titleFont = AppFonts::inter(14, 600);
    p.setFont(titleFont);
    const QRectF title(box.left() + 46, box.top() + 14, box.width() - 62, 24);
    p.drawText(title, Qt::AlignVCenter | kLeft,
               QFontMetrics(titleFont).elidedText(l.line, Qt::ElideRight, int(title.width())));
    // Reject: outlined in the error colour; Accept: filled with the primary colour.
    const QRectF reject = QRectF(l.reject).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(c.error, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(reject, reject.height() / 2, reject.height() / 2);
    const QRectF accept = l.accept;
    p.setPen(Qt::NoPen);
    p.setBrush(c.primary);
    p.drawRoundedRect(accept, accept.height() / 2, accept.height() / 2);
    const QFont bf = AppFonts::inter(13, 600);
    auto label = [&](const QRectF& r, char32_t glyph, const QString& text, const QColor& color) {
        const int tw = QFontMetrics(bf).horizontalAdvance(text);
        const qreal x = r.center().x() - (18 + 6 + tw) / 2.0;
        drawIcon(p, QRectF(x, r.top(), 18, r.height()), glyph, 17, color);
        p.setPen(color);
        p.setFont(bf);
        p.drawText(QRectF(x + 24, r.top(), tw + 2, r.height()), Qt::AlignVCenter | kLeft, text);
    };
    label(reject, Glyph::callEnd, t ? t->reject() : QStringLiteral("Reject"), c.error);
    label(accept, Glyph::call, t ? t->accept() : QStringLiteral("Accept"), Qt::white);
}

void MessageBubbleDelegate::paintStreaming(QPainter& p, const QStyleOptionViewItem& option, const Layout& l) const
{
    const int maxW = std::min(int(rowWidth(option) * M::kMaxBubbleFraction), M::kMaxBubbleWidth);
    AnalystStreamingBubble::paintBubble(&p, l.bubble.topLeft(), model_.streamingText(), maxW, blink_, option.widget);
}

void MessageBubbleDelegate::paintBubble(QPainter& p, const QStyleOptionViewItem& option, int row, const ChatItem& item,
                                        const Layout& l, const AppColorsExtension& c, int parts) const
{
    const MessageEntity& m = model_.messageAt(row);
    const bool dark = isDarkColor(c.background);
    const qreal swipe = swipes_.value(m.id, 0);
    if (swipe > M::kSwipeIconShowAfter) {
        const qreal opacity = std::clamp(swipe / M::kSwipeTrigger, 0.0, 1.0);
        p.save();
        p.setOpacity(opacity);
        drawIcon(p, QRectF(6, l.bubble.center().y() - M::kSwipeIconSize / 2.0, M::kSwipeIconSize, M::kSwipeIconSize),
                 Glyph::reply, M::kSwipeIconSize, c.primary);
        p.restore();
        p.translate(swipe * M::kSwipeShift, 0);
    }
    auto drawSender = [&] {
        if (l.sender.isNull())
            return;
        if (l.mode == Layout::Mode::VideoNote) {
            // No bubble around a video note: the name gets a card of its own, like the time below.
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(c.card, 0.85));
            p.drawRoundedRect(
                QRectF(l.sender.left() - 6, l.sender.top() - 1, lineWidth(l.senderLine) + 12, l.sender.height() + 2), 9,
                9);
        }
        p.setPen(rainbowTextColorFor(*item.senderName, c.card));
        drawLine(p, l.senderLine, l.sender);
    };

    if (l.mode == Layout::Mode::VideoNote) {
        drawSender();
        const QRectF circle = l.bubble;
        const bool live = liveCovered_.count(m.id) > 0;
        if (!live) {
            const QString thumb = m.thumbnailMediumUrl.value_or(QString());
            const QImage image = images_ && !thumb.isEmpty() ? images_->image(thumb) : QImage();
            QLinearGradient disc(circle.topLeft(), circle.bottomRight());
            disc.setColorAt(0, M::ownFrom().darker(dark ? 160 : 120));
            disc.setColorAt(1, M::ownTo().darker(dark ? 130 : 100));
            p.setPen(Qt::NoPen);
            p.setBrush(disc);
            p.drawEllipse(circle);
            if (!image.isNull())
                drawCover(p, circle, image, circle.width() / 2);
            const bool playing = env_.playingVideoNoteId == m.id;
            p.setPen(QPen(playing ? c.primary : withOpacity(c.primary, 0.5), playing ? 3 : 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(circle.adjusted(1, 1, -1, -1));
            drawIcon(p, QRectF(circle.center().x() - 24, circle.center().y() - 24, 48, 48), Glyph::playCircle, 48,
                     QColor(255, 255, 255, 220));
        }
        // Time and, for own notes, the clock or the double tick (this layout does not test read state).
        QRectF foot = l.footer;
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(c.card, 0.85));
        p.drawRoundedRect(foot.adjusted(-6, -1, 6, 1), 9, 9);
        p.setPen(c.textSecondary);
        drawLine(p, l.timeLine, foot);
        if (item.isMe && env_.failedMessageIds.count(m.id))
            drawIcon(p, QRectF(foot.right() - M::kTickSize, foot.top(), M::kTickSize, foot.height()), Glyph::error,
                     M::kTickSize, c.error);
        else if (item.isMe)
            drawIcon(p, QRectF(foot.right() - M::kTickSize, foot.top(), M::kTickSize, foot.height()),
                     item.tooLongToSend        ? Glyph::error
                         : isAwaitingServer(m) ? Glyph::schedule
                                               : Glyph::doneAll,
                     M::kTickSize, item.tooLongToSend ? c.error : c.primary);
        return;
    }

    if (parts & BoxPart) {
        // In bands of a few whole rows: a fill of many spans at once is shared out to worker
        // threads, which costs more than the fill. A band never cuts a row, where a gradient's
        // colours run on from the start of the row's run of pixels.
        constexpr int kBand = 8;
        const QRect area = l.bubble.adjusted(-2, -2, 2, 2);
        for (int y = area.top(); y <= area.bottom(); y += kBand) {
            p.save();
            const QRect band(area.left(), y, area.width(), kBand);
            p.setClipRect(band, Qt::IntersectClip);
            paintBox(p, item, l, c, BothLayers, band);
            p.restore();
        }
    }
    if (parts & InsidePart)
        paintInside(p, option, row, item, l, c);
    if (parts & ChipsPart)
        paintChips(p, l, c);
}

void MessageBubbleDelegate::paintBox(QPainter& p, const ChatItem& item, const Layout& l, const AppColorsExtension& c,
                                     int layers, const QRect& rows) const
{
    const bool dark = isDarkColor(c.background);
    // The box: own gradient or card, the tail corner on the last of a run, search marks.
    const QRectF box(l.bubble);
    const std::optional<QPainterPath> straight = straightRowsOf(box, rows);
    const QPainterPath& path = straight ? *straight : l.shape;
    const auto edgeOf = [&](qreal width) { return boxRows(box, item.isMe, item.isLastInGroup, rows, width); };
    if (item.isCurrentSearchMatch) {
        p.fillPath(path, item.isMe ? withOpacity(M::ownTo(), 0.7) : withOpacity(M::amber(), 0.15));
        if (!item.isMe)
            p.fillPath(path, withOpacity(c.card, 0.85));
    } else if (item.isMe) {
        QLinearGradient g(l.bubble.topLeft(), l.bubble.bottomRight());
        g.setColorAt(0, M::ownFrom());
        g.setColorAt(1, M::ownTo());
        if (layers & FillLayer)
            p.fillPath(path, g);
    } else {
        if (layers & FillLayer)
            p.fillPath(path, c.card);
        if (!dark && (layers & RingLayer))
            p.fillPath(straight ? edgeOf(1) : l.edge, withOpacity(c.border, 0.55));
    }
    if (item.isCurrentSearchMatch) {
        p.fillPath(edgeOf(1.5), withOpacity(M::amber(), 0.8));
    } else if (item.isSearchMatch) {
        p.fillPath(straight || l.edge.isEmpty() ? edgeOf(1) : l.edge, withOpacity(M::amber(), 0.4));
    }
}

void MessageBubbleDelegate::paintInside(QPainter& p, const QStyleOptionViewItem& option, int row, const ChatItem& item,
                                        const Layout& l, const AppColorsExtension& c) const
{
    const AppLocalizations* t = AppLocalizations::of(option.widget);
    const MessageEntity& m = model_.messageAt(row);
    const QColor textColor = item.isMe ? QColor(Qt::white) : c.textPrimary;
    const QColor footerColor = item.isMe ? QColor(255, 255, 255, 178) : c.textSecondary;
    if (!l.sender.isNull()) {
        p.setPen(rainbowTextColorFor(*item.senderName, c.card));
        drawLine(p, l.senderLine, l.sender);
    }
    if (!l.forwarded.isNull()) {
        p.setPen(footerColor);
        drawLine(p, l.forwardedLine, l.forwarded);
    }

    // Content.
    const QRectF content = l.content;
    auto drawText = [&](const std::shared_ptr<QTextLayout>& layout, const QRectF& at) {
        if (!layout)
            return;
        p.setPen(textColor);
        layout->draw(&p, at.topLeft());
    };
    switch (item.kind) {
    case BubbleKind::Image:
    case BubbleKind::Video: {
        const QString url = item.kind == BubbleKind::Image ? m.thumbnailLargeUrl.value_or(m.fileUrl.value_or(QString()))
                                                           : m.thumbnailMediumUrl.value_or(QString());
        const QImage image = images_ && !url.isEmpty() ? images_->image(url) : QImage();
        if (!image.isNull()) {
            drawCover(p, content, image, M::kMediaRadius);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(item.isMe ? QColor(0, 0, 0, 50) : withOpacity(c.textSecondary, 0.12));
            p.drawRoundedRect(content, M::kMediaRadius, M::kMediaRadius);
            const bool failed = images_ && !url.isEmpty() && images_->hasFailed(url);
            if (item.kind == BubbleKind::Image && failed) {
                // A picture that cannot be shown says so with its name, never a bare broken icon.
                const QColor ink = item.isMe ? QColor(255, 255, 255, 200) : c.textSecondary;
                const QString name = m.fileName && !m.fileName->isEmpty() ? *m.fileName : QUrl(url).fileName();
                const QString said = t ? t->chatCannotShowImage(name) : name;
                drawIcon(p, QRectF(content.left(), content.center().y() - 40, content.width(), 40), Glyph::brokenImage,
                         36, ink);
                p.setFont(AppFonts::inter(12));
                p.setPen(ink);
                const QRectF lines(content.left() + 10, content.center().y() + 4, content.width() - 20,
                                   content.bottom() - content.center().y() - 8);
                p.drawText(lines, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                           p.fontMetrics().elidedText(said, Qt::ElideMiddle, int(lines.width()) * 2));
            } else if (item.kind == BubbleKind::Image) {
                // A small spinner while the picture loads.
                p.setPen(QPen(c.primary, 2, Qt::SolidLine, Qt::RoundCap));
                p.drawArc(QRectF(content.center().x() - 10, content.center().y() - 10, 20, 20), 90 * 16, -270 * 16);
            }
        }
        if (item.kind == BubbleKind::Video) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 90));
            p.drawEllipse(content.center(), 26, 26);
            drawIcon(p, QRectF(content.center().x() - 26, content.center().y() - 26, 52, 52), Glyph::playCircle, 52,
                     Qt::white);
        }
        break;
    }
    case BubbleKind::Document:
    case BubbleKind::Audio:
    case BubbleKind::Poll: {
        if (liveCovered_.count(m.id))
            break;
        const bool doc = item.kind == BubbleKind::Document;
        const char32_t glyph = doc ? Glyph::file : item.kind == BubbleKind::Audio ? Glyph::mic : Glyph::poll;
        const QColor accent = item.isMe ? QColor(255, 255, 255) : c.primary;
        p.setPen(Qt::NoPen);
        p.setBrush(item.isMe ? QColor(255, 255, 255, 40) : withOpacity(c.primary, 0.14));
        const QRectF badge(content.left(), content.top() + (std::min<qreal>(content.height(), 52) - 40) / 2, 40, 40);
        p.drawEllipse(badge);
        drawIcon(p, badge, glyph, 22, accent);
        QString title = doc ? m.fileName.value_or(m.content) : m.content;
        if (item.kind == BubbleKind::Poll)
            title = m.content.mid(int(sizeof(conventions::kPollPrefix)) - 1).trimmed();
        // Elided below, so a bounded part is enough; a file name loses the controls that would
        // show "invoicehs.pdf" for "invoice\u202Efdp.sh".
        title = isolatedName(shownText(title));
        p.setPen(textColor);
        p.setFont(AppFonts::inter(13.5, 600));
        const QRectF titleBox(badge.right() + 10, badge.top() + 1, content.right() - badge.right() - 10, 20);
        p.drawText(titleBox, kLeft | Qt::AlignVCenter,
                   QFontMetrics(p.font()).elidedText(title, Qt::ElideMiddle, int(titleBox.width())));
        QString sub;
        if (doc && m.fileSize)
            sub = t ? documentSizeText(*m.fileSize, byteSizeUnits(*t), t->localeName()) : QString();
        p.setPen(footerColor);
        p.setFont(AppFonts::inter(12));
        p.drawText(titleBox.translated(0, 19), kLeft | Qt::AlignVCenter, sub);
        if (item.kind == BubbleKind::Audio) {
            // The waveform the player will own.
            p.setPen(Qt::NoPen);
            p.setBrush(item.isMe ? QColor(255, 255, 255, 120) : withOpacity(c.textSecondary, 0.45));
            for (int i = 0; i < 28; ++i) {
                const qreal h = 4 + (std::abs(std::sin(i * 1.7 + m.id.size())) * 14);
                p.drawRoundedRect(QRectF(titleBox.left() + i * 5, content.top() + 34 - h / 2, 3, h), 1.5, 1.5);
            }
        }
        break;
    }
    case BubbleKind::Contact:
        if (const auto card = conventions::decodeContactCard(m.content)) {
            const QString name =
                isolatedName(shownText(card->name.value_or(t ? t->chatContact() : QStringLiteral("Contact"))));
            const QRectF avatar(content.left(), content.center().y() - M::kContactAvatarRadius,
                                2 * M::kContactAvatarRadius, 2 * M::kContactAvatarRadius);
            const QString avatarUrl = card->avatar.value_or(QString());
            const QImage image = images_ && !avatarUrl.isEmpty() ? images_->image(avatarUrl) : QImage();
            p.setPen(Qt::NoPen);
            p.setBrush(item.isMe ? QColor(255, 255, 255, 40) : withOpacity(c.textSecondary, 0.15));
            p.drawEllipse(avatar);
            if (!image.isNull())
                drawCover(p, avatar, image, avatar.width() / 2);
            else
                drawIcon(p, avatar, Glyph::person, 24, item.isMe ? QColor(Qt::white) : c.textSecondary);
            p.setPen(QPen(rainbowColorFor(name), 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(avatar.adjusted(-1, -1, 1, 1));
            const QRectF nameBox(avatar.right() + 10, content.top() + 8, content.right() - avatar.right() - 34, 20);
            p.setPen(textColor);
            p.setFont(AppFonts::inter(14, 600));
            p.drawText(nameBox, kLeft | Qt::AlignVCenter,
                       QFontMetrics(p.font()).elidedText(name, Qt::ElideRight, int(nameBox.width())));
            p.setPen(footerColor);
            p.setFont(AppFonts::inter(12));
            p.drawText(nameBox.translated(0, 20), kLeft | Qt::AlignVCenter,
                       t ? t->chatContactTapToOpen() : QStringLiteral("Contact · tap to open"));
            drawIcon(p, QRectF(content.right() - 20, content.top(), 20, content.height()), Glyph::chevronRight, 20,
                     footerColor);
            break;
        }
        [[fallthrough]];
    default:
        if (!(item.kind == BubbleKind::BotContent && liveCovered_.count(m.id)))
            drawText(l.text, content);
        break;
    }
    drawText(l.captionText, l.caption);

    // Footer.
    p.setPen(footerColor);
    const QRectF foot = l.footer;
    // "via mesh" and "Edited" in italics, the time upright.
    drawLine(p, l.marksLine, foot);
    drawLine(p, l.timeLine, foot.adjusted(l.timeOffset, 0, 0, 0));
    if (item.isMe) {
        const QRectF tick(foot.right() - M::kTickSize, foot.top(), M::kTickSize, foot.height());
        if (env_.failedMessageIds.count(m.id) || item.tooLongToSend) {
            // On a white disc, so the error colour stands out on the bubble's own colour.
            const qreal inset = M::kTickSize / 6.0;
            const QRectF disc = QRectF(tick.center() - QPointF(M::kTickSize / 2.0, M::kTickSize / 2.0),
                                       QSizeF(M::kTickSize, M::kTickSize))
                                    .adjusted(inset, inset, -inset, -inset);
            p.save();
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(disc);
            p.restore();
            drawIcon(p, tick, Glyph::error, M::kTickSize, c.error);
        } else if (isAwaitingServer(m))
            drawIcon(p, tick, Glyph::schedule, M::kTickSize - 2, QColor(255, 255, 255, 200));
        else if (isReadByOthers(m))
            drawIcon(p, tick, Glyph::doneAll, M::kTickSize, Qt::white);
        else
            drawIcon(p, tick, Glyph::done, M::kTickSize, QColor(255, 255, 255, 153));
    }
}

void MessageBubbleDelegate::paintChips(QPainter& p, const Layout& l, const AppColorsExtension& c) const
{
    for (size_t i = 0; i < l.chips.size(); ++i)
        paintChip(p, l, i, c);
}

void MessageBubbleDelegate::paintChip(QPainter& p, const Layout& l, size_t i, const AppColorsExtension& c,
                                      int layers) const
{
    const QRectF chip = QRectF(l.chips[i]).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool mine = l.chipMine[i];
    const qreal radius = chip.height() / 2;
    // The own highlight tints an opaque card: over the wallpaper alone the count would vanish.
    if (layers & ChipCard) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.card);
        p.drawRoundedRect(chip, radius, radius);
    }
    if (layers & ChipMarks) {
        p.setPen(mine ? QPen(withOpacity(c.primary, 0.5), 1) : QPen(withOpacity(c.border, 0.8), 1));
        p.setBrush(mine ? QBrush(withOpacity(c.primary, 0.2)) : QBrush(Qt::NoBrush));
        p.drawRoundedRect(chip, radius, radius);
    }
    if (!(layers & ChipText))
        return;
    p.setFont(fonts_.reactionEmoji);
    p.setPen(c.textPrimary);
    const QFontMetrics em(p.font());
    const qreal ex = chip.left() + 10;
    p.drawText(QRectF(ex, chip.top(), em.horizontalAdvance(l.chipEmoji[i]) + 2, chip.height()), Qt::AlignVCenter,
               l.chipEmoji[i]);
    if (!l.chipCounts[i].isEmpty()) {
        p.setFont(fonts_.reactionCount);
        p.setPen(mine ? c.primary : c.textSecondary);
        p.drawText(QRectF(ex + em.horizontalAdvance(l.chipEmoji[i]) + 4, chip.top(), 30, chip.height()),
                   Qt::AlignVCenter | kLeft, l.chipCounts[i]);
    }
}

}  // namespace zorva
