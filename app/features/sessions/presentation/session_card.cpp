/*
 * Paints one session as a card by hand: a device tile, a title with an optional badge, and two
 * icon lines. The one child widget is the round end button, which sessions other than the current
 * one get. Its click is passed on as endRequested with the session's id, and ending the session is
 * left to the receiver. The texts come from setTexts, so the owner calls it again when the wording
 * or the times change.
 */
#include "app/features/sessions/presentation/session_card.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/sessions/presentation/session_format.h"
#include "app/features/sessions/presentation/sessions_metrics.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zorva {

namespace m = sessions_metrics;

namespace {
constexpr char32_t kLogoutGlyph = 0xE9BA;    // logout
constexpr char32_t kPlaceGlyph = 0xE0C8;     // location_on
constexpr char32_t kScheduleGlyph = 0xE8B5;  // schedule
}  // namespace

// ---- SessionEndButton ------------------------------------------------------------------------

SessionEndButton::SessionEndButton(QWidget* parent) : HoverButton(parent)
{
    // Reachable by mouse and Tab, but a click does not take the focus, so the focus tint does not
    // linger after one.
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
}

QSize SessionEndButton::sizeHint() const { return {m::kEndButton, m::kEndButton}; }

void SessionEndButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor error = AppColors::of(this).error;
    p.setPen(Qt::NoPen);
    // Pressed is tested first, as a pressed button is usually hovered too and would otherwise show
    // the weaker tint.
    p.setBrush(withOpacity(error, isDown() ? 0.22 : (isHovered() || hasFocus()) ? 0.16 : 0.09));
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    paintIcon(p, rect(), kLogoutGlyph, 20, error);
}

// ---- SessionCard -----------------------------------------------------------------------------

SessionCard::SessionCard(const SessionEntity& session, QWidget* parent) : QWidget(parent), session_(session)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The current session cannot be ended from its card. The other methods therefore test end_
    // before they use it.
    if (!session_.isCurrent) {
        end_ = new SessionEndButton(this);
        connect(end_, &QAbstractButton::clicked, this, [this] { emit endRequested(session_.id); });
    }
}

void SessionCard::setTexts(Texts texts)
{
    texts_ = std::move(texts);
    // The button shows just an icon, so screen readers are given the card's title as its name.
    if (end_)
        end_->setAccessibleName(texts_.title);
    update();
}

QSize SessionCard::sizeHint() const { return {480, m::kCardHeight}; }
QSize SessionCard::minimumSizeHint() const { return {240, m::kCardHeight}; }

void SessionCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The button is in no layout and has to be placed again on each resize. paintEvent reserves
    // the same strip on the right for it.
    if (end_)
        end_->move(width() - m::kCardPaddingX - end_->width(), (height() - end_->height()) / 2);
}

void SessionCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = AppColors::of(this);
    const bool current = session_.isCurrent;

    // The card.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(current ? withOpacity(c.primary, 0.55) : withOpacity(c.border, 0.7), current ? 1.5 : 1));
    p.setBrush(current ? lerpColor(c.card, c.primary, 0.07) : c.card);
    p.drawRoundedRect(box, m::kCardRadius, m::kCardRadius);

    // The device tile.
    const QRectF tile(m::kCardPaddingX, (height() - m::kIconTile) / 2.0, m::kIconTile, m::kIconTile);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(c.primary, current ? 0.18 : 0.11));
    p.drawRoundedRect(tile, m::kIconTileRadius, m::kIconTileRadius);
    paintIcon(p, tile, sessionDeviceGlyph(sessionDeviceKind(session_.device)), m::kIconGlyph, c.primary);

    // The text column.
    const qreal left = tile.right() + m::kTextGap;
    // Text stops 12 pixels before the end button, or at the card's padding when there is none.
    const qreal right = width() - m::kCardPaddingX - (end_ ? end_->width() + 12 : 0);
    const QFont titleFont = AppFonts::inter(15, 600);
    const QFont lineFont = AppFonts::inter(13, 400);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF lineMetrics(lineFont);
    const qreal lineGap = 4;
    // One title and two lines, each line with a gap above it. With a title height of 18 and a line
    // height of 16 this is 18 + 2 * (4 + 16) = 58, so in a card 90 high the text starts at y = 16.
    const qreal blockHeight = titleMetrics.height() + 2 * (lineGap + lineMetrics.height());
    qreal y = (height() - blockHeight) / 2;

    // Title, then the badge right after it when there is room.
    QRectF badge;
    qreal titleRoom = right - left;
    const QFont badgeFont = AppFonts::inter(11.5, 600);
    if (current && !texts_.currentBadge.isEmpty()) {
        // Of the 28 fixed pixels, 10 lie left of the dot, 6 between dot and text and 8 at the
        // right end; the other 4 are slack for the text.
        const qreal badgeWidth =
            QFontMetricsF(badgeFont).horizontalAdvance(texts_.currentBadge) + m::kBadgeDot + 8 + 20;
        // The title gives way to the badge but keeps at least 40 pixels: a room of 300 with a
        // badge of 100 leaves 192, while a room of 120 would leave 12 and gets 40.
        titleRoom = std::max<qreal>(40, titleRoom - badgeWidth - 8);
        badge = QRectF(0, 0, badgeWidth, m::kBadgeHeight);
    }
    const QString title = titleMetrics.elidedText(texts_.title, Qt::ElideRight, titleRoom);
    p.setFont(titleFont);
    p.setPen(c.textPrimary);
    p.drawText(QRectF(left, y, titleRoom, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    if (!badge.isNull()) {
        // Placed by the width of the title as drawn, after eliding, so a short title has its badge
        // close behind it and not at the far end.
        badge.moveTo(left + titleMetrics.horizontalAdvance(title) + 8,
                     y + (titleMetrics.height() - m::kBadgeHeight) / 2);
        p.setPen(QPen(withOpacity(c.success, 0.35), 1));
        p.setBrush(withOpacity(c.success, 0.12));
        p.drawRoundedRect(badge, m::kBadgeHeight / 2.0, m::kBadgeHeight / 2.0);
        p.setPen(Qt::NoPen);
        p.setBrush(c.success);
        p.drawEllipse(QPointF(badge.left() + 10 + m::kBadgeDot / 2.0, badge.center().y()), m::kBadgeDot / 2.0,
                      m::kBadgeDot / 2.0);
        p.setFont(badgeFont);
        p.setPen(c.success);
        p.drawText(badge.adjusted(10 + m::kBadgeDot + 6, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   texts_.currentBadge);
    }
    y += titleMetrics.height() + lineGap;

    // The address and time lines, each behind its small icon.
    const std::pair<char32_t, QString> lines[] = {{kPlaceGlyph, texts_.address}, {kScheduleGlyph, texts_.time}};
    // Both rows are drawn even when a text is empty, which keeps them in step with the block
    // height worked out above.
    for (const auto& [glyph, text] : lines) {
        const QRectF icon(left, y + (lineMetrics.height() - m::kLineIcon) / 2, m::kLineIcon, m::kLineIcon);
        paintIcon(p, icon, glyph, m::kLineIcon, c.textSecondary);
        p.setFont(lineFont);
        p.setPen(c.textSecondary);
        const qreal textLeft = icon.right() + 6;
        // Elided to the width left after the icon, so a long address ends in dots before it
        // reaches the end button.
        p.drawText(QRectF(textLeft, y, right - textLeft, lineMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   lineMetrics.elidedText(text, Qt::ElideRight, right - textLeft));
        y += lineMetrics.height() + lineGap;
    }
}

}  // namespace zorva
