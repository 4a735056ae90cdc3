/*
 * Holds the call history rows in a list model and draws, measures and hit-tests each row as a
 * card. A view asks sizeHint for the height, which heightFor adds up from the same parts that
 * paint later stacks, so the two must change together. Both, and editorEvent, work in
 * left-to-right coordinates and mirror the result for right-to-left languages. The delegate casts
 * the index's model to CallHistoryListModel, so it needs that model directly and not through a
 * proxy. Left-button releases come back out as the signals tapped and callAgain.
 */
#include "app/features/call_history/presentation/call_card_delegate.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/call_history/presentation/call_history_labels.h"
#include "app/features/call_history/presentation/call_history_widgets.h"
#include "app/l10n/app_localizations.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace zorva {

namespace {

// heightFor and paint both build on these numbers, so a change here moves the drawing and the row
// height in step. The bare numbers inside the two methods have to be matched by hand.
constexpr int kPad = 12;
constexpr int kNameSize = 15;
constexpr int kSmallSize = 12;
constexpr int kTwinLines = 3;

const QWidget* viewOf(const QStyleOptionViewItem& option) { return option.widget; }

// A code point above 0xFFFF does not fit one QChar, so the string is made from UCS-4, which gives
// a surrogate pair where one is needed.
QString glyph(char32_t g) { return QString::fromUcs4(&g, 1); }

// Up to `maxLines` lines of `text` in `width`, the last one elided.
QStringList wrapped(const QString& text, const QFont& font, int width, int maxLines)
{
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QFontMetrics fm(font);
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line is laid out only once it has a width. Before that, textLength does not tell
        // where it breaks, and the next createLine would not know where to start.
        line.setLineWidth(width);
        // The last permitted line takes the whole rest of the text, not just its own share, so
        // that elidedText sees there is more and adds the ellipsis. With maxLines 3 this happens
        // when two lines are already stored; a rest that fits is kept whole.
        if (lines.size() == maxLines - 1) {
            lines << fm.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

}  // namespace

QVariant CallHistoryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    // paint does not use these roles, since it reads the row itself. They give the name to code
    // that asks the model for text, such as accessibility.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return call_labels::partyName(rows_.at(index.row()), l10n_);
    return {};
}

void CallHistoryListModel::setLocalizations(const AppLocalizations* l10n)
{
    // The pointer is kept but not owned, so the table must live until another one is set here. The
    // names are made on request in data, so telling views that the rows changed is enough to
    // refresh them.
    l10n_ = l10n;
    if (!rows_.isEmpty())
        emit dataChanged(index(0), index(rows_.size() - 1));
}

void CallHistoryListModel::setRows(QList<CallEntry> rows)
{
    // The reset tells views to drop what they know of the old rows, heights included. References
    // got earlier from rowAt or rows do not survive this call.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void CallHistoryListModel::setCallBackRunning(bool running)
{
    if (callBackRunning_ == running)
        return;
    callBackRunning_ = running;
    // paint reads the flag from the model for each card, so the whole range has to be announced.
    // The check for an empty list avoids building index(-1).
    if (!rows_.isEmpty())
        emit dataChanged(index(0), index(rows_.size() - 1));
}

CallCardDelegate::CallCardDelegate(Services services, QObject* parent)
    : QStyledItemDelegate(parent), services_(std::move(services))
{
}

int CallCardDelegate::heightFor(const CallEntry& row, int width) const
{
    // Each step here equals what paint adds to y: 12 + 15 + 6 + 12 + 6 = 51 for the name and date.
    // A plain row then gets 51 + 12 = 63, is raised to the 72 that the avatar needs, and returns
    // 80 with the gap. A missed row without a twin summary has 69, so it returns 81 + 8 = 89.
    int h = kPad + kNameSize + 6 + kSmallSize + 6;  // name, date line
    if (row.isMissed && !row.hasAiTwinSummary())
        h += kSmallSize + 6;
    if (row.isMesh)
        h += kSmallSize + 10;
    if (row.hasAiTwinSummary()) {
        // Must stay the same formula as in paint, or the summary could wrap into a different
        // number of lines than the row has room for. A width of 400 leaves 210 for the text;
        // narrow rows stop at 80.
        const int textWidth = std::max(80, width - 2 * kPad - kAvatar - 12 - 90 - 20);
        const int lines = wrapped(*row.aiTwinSummary, AppFonts::inter(13), textWidth, kTwinLines).size();
        // Three lines add 8 + 16 + 54 + 12 = 90, which is the distance paint moves y: 8 above the
        // block, 78 for the block and 4 below.
        h += 8 + 16 + lines * 18 + 12;
    }
    if (row.hasRecording || row.hasSummary)
        h += 8 + 22;
    h = std::max(h + kPad, kAvatar + 2 * kPad + 4);
    return h + kGap;
}

QSize CallCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const CallHistoryListModel*>(index.model());
    if (!model)
        return {};
    // The height depends on the width given in option.rect, because the twin summary wraps. After
    // a change of width the old hints no longer hold.
    return {option.rect.width(), heightFor(model->rowAt(index.row()), option.rect.width())};
}

QRect CallCardDelegate::callAgainRect(const QRect& rect, const CallEntry& row)
{
    if (row.isMesh)
        return {};
    const QRect card = rect.adjusted(0, 0, 0, -kGap);
    // The result is in left-to-right coordinates, and the callers mirror it. For a 400 wide rect
    // at 0, card.right() is 399, so the button covers x 351 to 386 and starts 16 below the top.
    return QRect(card.right() - kPad - 36, card.top() + kPad + 4, 36, 36);
}

void CallCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const CallHistoryListModel*>(index.model());
    if (!model)
        return;
    const CallEntry& row = model->rowAt(index.row());
    const QWidget* view = viewOf(option);
    const AppColorsExtension& c = AppColors::of(view);
    const AppLocalizations* l10n = AppLocalizations::of(view);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(0, 0, 0, -kGap);
    // Laid out left to right, then mirrored as a whole for right-to-left languages.
    const bool rtl = option.direction == Qt::RightToLeft;
    const auto v = [&](const QRectF& r) {
        // Reflects a rectangle about the card's middle without changing its size. In a card at 0
        // that is 400 wide, the avatar at 12 to 56 lands at 344 to 388. Whatever is drawn has to
        // pass through here once; twice would put it back.
        return rtl ? QRectF(2.0 * card.left() + card.width() - r.right(), r.top(), r.width(), r.height()) : r;
    };

    // The glass card.
    QPainterPath frame;
    // The half-pixel inset puts the centre of the one-pixel border on pixel centres, so
    // antialiasing does not smear it over two rows.
    frame.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    QColor fill = c.contrast;
    // The floor keeps the card faintly visible when the theme's opacity is close to zero.
    fill.setAlphaF(std::max(0.04, c.glassFillOpacity));
    p->fillPath(frame, fill);
    QColor border = c.contrast;
    border.setAlphaF(std::max(0.08, c.glassBorderOpacity));
    p->setPen(QPen(border, 1));
    p->drawPath(frame);

    // The avatar in its ring.
    const QString name = call_labels::partyName(row, l10n);
    // The colour comes from the stored name, not the translated one, so it does not change with
    // the language. Rows without a name use the id, which keeps them from all sharing the colour
    // of an empty string.
    const QColor ring = row.isMissed ? c.error : rainbowColorFor(row.name.isEmpty() ? row.id : row.name);
    const QRectF avatar(card.left() + kPad, card.top() + kPad + 2, kAvatar, kAvatar);
    QColor glow = ring;
    glow.setAlphaF(row.isMissed ? 0.45 : 0.25);
    p->setPen(QPen(glow, row.isMissed ? 6 : 4));
    p->setBrush(Qt::NoBrush);
    p->drawEllipse(v(avatar.adjusted(-1, -1, 1, 1)));
    p->setPen(QPen(ring, row.isMissed ? 3 : 2));
    p->drawEllipse(v(avatar));
    const QRectF inner = avatar.adjusted(3, 3, -3, -3);
    QImage picture;
    if (row.avatarUrl && !row.avatarUrl->isEmpty() && services_.avatar)
        picture = services_.avatar(*row.avatarUrl);
    // The picture is asked for at each paint, and a null image falls through to the gradient with
    // an initial or icon. The inner save and restore end the round clip, which would otherwise cut
    // off everything drawn after it.
    if (!picture.isNull()) {
        QPainterPath clip;
        clip.addEllipse(v(inner));
        p->save();
        p->setClipPath(clip);
        p->drawImage(v(inner), picture);
        p->restore();
    } else {
        QRadialGradient g(v(inner).center(), inner.width() / 2);
        g.setColorAt(0, ring.lighter(120));
        g.setColorAt(1, ring.darker(130));
        p->setPen(Qt::NoPen);
        p->setBrush(g);
        p->drawEllipse(v(inner));
        p->setPen(Qt::white);
        if (row.withAi) {
            p->setFont(AppFonts::icons(20));
            p->drawText(v(inner), Qt::AlignCenter, glyph(CallGlyphs::robot));
        } else {
            p->setFont(AppFonts::inter(16, 700));
            p->drawText(v(inner), Qt::AlignCenter, nameInitial(name));
        }
    }
    if (row.isMesh) {
        const QRectF marker(avatar.right() - 12, avatar.bottom() - 12, 16, 16);
        p->setPen(QPen(c.surface, 2));
        p->setBrush(c.success);
        p->drawEllipse(v(marker));
        p->setPen(Qt::white);
        p->setFont(AppFonts::icons(10));
        p->drawText(v(marker), Qt::AlignCenter, glyph(CallGlyphs::mesh));
    }

    // The right end: duration and the call-again button.
    const QRect again = callAgainRect(option.rect, row);
    // This edge moves left as things are placed, and what remains is the width of the text column.
    // At width 400 it goes from 387 to 345 for the button, and a 40 wide duration takes it to 297.
    // Mesh rows have no button, so their duration starts at the card's padding.
    int right = card.right() - kPad;
    if (!again.isEmpty()) {
        right = again.left() - 6;
        if (model->callBackRunning()) {
            p->setPen(QPen(c.primary, 2.5));
            p->setBrush(Qt::NoBrush);
            const QRectF arc = v(QRectF(again).adjusted(10, 10, -10, -10));
            // Qt counts arcs in sixteenths of a degree. It starts at the top, and the negative
            // span runs 270 degrees clockwise, leaving a quarter open.
            p->drawArc(arc, 90 * 16, -270 * 16);
        } else {
            QColor tint = c.success;
            tint.setAlphaF(0.15);
            p->setPen(Qt::NoPen);
            p->setBrush(tint);
            p->drawEllipse(v(again));
            p->setPen(c.success);
            p->setFont(AppFonts::icons(20));
            p->drawText(v(again), Qt::AlignCenter, glyph(CallGlyphs::call));
        }
    }
    if (row.durationSec && *row.durationSec > 0) {
        const QString duration = call_labels::fmtDuration(*row.durationSec, l10n);
        p->setFont(AppFonts::inter(kSmallSize, 500));
        const int w = QFontMetrics(p->font()).horizontalAdvance(duration);
        p->setPen(c.textSecondary);
        p->drawText(v(QRect(right - w, card.top() + kPad + 14, w, 18)), Qt::AlignCenter, duration);
        right -= w + 8;
    }

    // The text column.
    const int left = card.left() + kPad + kAvatar + 12;
    const int width = std::max(40, right - left);
    int y = card.top() + kPad;
    p->setFont(AppFonts::inter(kNameSize, 600));
    p->setPen(row.isMissed ? c.error : c.textPrimary);
    p->drawText(v(QRect(left, y, width, kNameSize + 6)), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(p->font()).elidedText(isolatedName(name), Qt::ElideRight, width));
    y += kNameSize + 6;
    const Instant now = services_.now ? services_.now() : Instant::fromDateTime(QDateTime::currentDateTime());
    p->setFont(AppFonts::inter(kSmallSize));
    p->setPen(c.textSecondary);
    p->drawText(v(QRect(left, y, width, kSmallSize + 6)), Qt::AlignLeft | Qt::AlignVCenter,
                call_labels::formatDate(row.startedAt, now, l10n));
    y += kSmallSize + 6;
    // A missed call with a twin summary shows the twin block in place of this line. heightFor has
    // the same condition.
    if (row.isMissed && !row.hasAiTwinSummary()) {
        p->setFont(AppFonts::inter(kSmallSize, 600));
        p->setPen(c.error);
        p->drawText(v(QRect(left, y, width, kSmallSize + 6)), Qt::AlignLeft | Qt::AlignVCenter,
                    l10n ? l10n->callHistoryMissed() : QStringLiteral("Missed"));
        y += kSmallSize + 6;
    }
    if (row.isMesh) {
        const QString chip = l10n ? l10n->meshHistoryBadge() : QStringLiteral("📡 Mesh");
        p->setFont(AppFonts::inter(11, 600));
        const int w = QFontMetrics(p->font()).horizontalAdvance(chip) + 14;
        const QRectF box(left, y + 3, w, kSmallSize + 6);
        QColor tint = c.success;
        tint.setAlphaF(0.15);
        p->setPen(Qt::NoPen);
        p->setBrush(tint);
        p->drawRoundedRect(v(box), 8, 8);
        p->setPen(c.success);
        p->drawText(v(box), Qt::AlignCenter, chip);
        y += kSmallSize + 10;
    }
    if (row.hasAiTwinSummary()) {
        const int textWidth = std::max(80, card.width() - 2 * kPad - kAvatar - 12 - 90 - 20);
        const QStringList lines = wrapped(*row.aiTwinSummary, AppFonts::inter(13), textWidth, kTwinLines);
        const QRectF block(left, y + 8, std::min(width + 40, textWidth + 20), 16 + lines.size() * 18 + 8);
        QColor tint = c.primary;
        tint.setAlphaF(0.10);
        p->setPen(Qt::NoPen);
        p->setBrush(tint);
        p->drawRoundedRect(v(block), 10, 10);
        p->setPen(c.primary);
        p->setFont(AppFonts::icons(13));
        p->drawText(v(QRectF(block.left() + 8, block.top() + 4, 16, 16)), Qt::AlignCenter, glyph(CallGlyphs::robot));
        p->setFont(AppFonts::inter(10.5, 700));
        p->drawText(v(QRectF(block.left() + 28, block.top() + 4, block.width() - 36, 16)),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    l10n ? l10n->callHistoryAiTwinAnswered() : QStringLiteral("AI TWIN ANSWERED"));
        p->setFont(AppFonts::inter(13));
        p->setPen(c.textPrimary);
        qreal ly = block.top() + 22;
        // Each line in its own direction: an English summary in an Arabic card keeps its full stop at
        // its end.
        for (const QString& line : lines) {
            p->drawText(v(QRectF(block.left() + 8, ly, block.width() - 16, 18)), Qt::AlignLeft | Qt::AlignVCenter,
                        isolatedText(line));
            ly += 18;
        }
        y = int(block.bottom()) + 4;
    }
    if (row.hasRecording || row.hasSummary) {
        int x = left;
        auto badge = [&](char32_t g, const QString& text, QColor from, QColor to) {
            p->setFont(AppFonts::inter(11, 600));
            // The 32 covers 22 before the text, where the icon sits, 6 after it and 4 to spare.
            // The text font must be set before measuring, and again after the icon, since both use
            // the painter's one font.
            const int w = QFontMetrics(p->font()).horizontalAdvance(text) + 32;
            const QRectF box(x, y + 8, w, 20);
            QLinearGradient grad(v(box).topLeft(), v(box).topRight());
            grad.setColorAt(0, from);
            grad.setColorAt(1, to);
            p->setPen(Qt::NoPen);
            p->setBrush(grad);
            p->drawRoundedRect(v(box), 10, 10);
            p->setPen(Qt::white);
            p->setFont(AppFonts::icons(12));
            p->drawText(v(QRectF(box.left() + 6, box.top(), 14, box.height())), Qt::AlignCenter, glyph(g));
            p->setFont(AppFonts::inter(11, 600));
            p->drawText(v(box.adjusted(22, 0, -6, 0)), Qt::AlignLeft | Qt::AlignVCenter, text);
            x += w + 6;
        };
        if (row.hasRecording)
            badge(CallGlyphs::mic, l10n ? l10n->callHistoryRecording() : QStringLiteral("Recording"),
                  QColor(0xEF, 0x44, 0x44), QColor(0xF9, 0x73, 0x16));
        if (row.hasSummary)
            badge(CallGlyphs::document, l10n ? l10n->callHistorySummary() : QStringLiteral("Summary"),
                  QColor(0x3B, 0x82, 0xF6), QColor(0x8B, 0x5C, 0xF6));
    }
    p->restore();
}

bool CallCardDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* rows = qobject_cast<const CallHistoryListModel*>(model);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (!rows || mouse->button() != Qt::LeftButton || index.row() >= rows->rowCount())
        return false;
    // Copied, not referenced: a slot that calls setRows while the signal is being delivered would
    // otherwise destroy the entry it was given.
    const CallEntry row = rows->rowAt(index.row());
    const QRect card = option.rect.adjusted(0, 0, 0, -kGap);
    const QPoint at = mouse->position().toPoint();
    if (!card.contains(at))
        return false;
    QRect again = callAgainRect(option.rect, row);
    if (option.direction == Qt::RightToLeft && !again.isEmpty())
        again.moveLeft(2 * card.left() + card.width() - again.right() - 1);
    // Four pixels on each side make the 36 pixel button a 44 pixel target. While a call-back runs
    // the release is still consumed, so it neither starts another call nor opens the row.
    if (!again.isEmpty() && again.adjusted(-4, -4, 4, 4).contains(at)) {
        if (!rows->callBackRunning())
            emit callAgain(row);
        return true;
    }
    emit tapped(row);
    return true;
}

}  // namespace zorva
