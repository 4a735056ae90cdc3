/*
 * Lays out streaming text, wraps a bubble around it and draws a blinking cursor after the last
 * character. `paintBubble` does both measuring and painting: the size methods call it with a null
 * painter, `paintEvent` with a real one. A timer asks for repaints between show and hide, while
 * the cursor's opacity comes from the time elapsed since the show, so a late tick makes the blink
 * coarser but not slower.
 */
#include "app/features/chat_room/presentation/widgets/analyst_streaming_bubble.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/chat_room/presentation/chat_room/chat_room_metrics.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>

#include <cmath>

namespace zorva {

namespace {

using M = ChatRoomMetrics;

// A bubble box with the received side's tail: every corner round but the bottom left.
QPainterPath receivedPath(const QRectF& box)
{
    // The outline runs clockwise from the top left. Qt measures arc angles counter-clockwise,
    // hence the -90 sweeps; each arc's square is twice its corner's radius, and the bottom left
    // one uses the tail radius.
    const qreal r = M::kBubbleRadius;
    const qreal t = M::kTailRadius;
    QPainterPath path;
    path.moveTo(box.left() + r, box.top());
    path.lineTo(box.right() - r, box.top());
    path.arcTo(QRectF(box.right() - 2 * r, box.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(box.right(), box.bottom() - r);
    path.arcTo(QRectF(box.right() - 2 * r, box.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
    path.lineTo(box.left() + t, box.bottom());
    path.arcTo(QRectF(box.left(), box.bottom() - 2 * t, 2 * t, 2 * t), 270, -90);
    path.lineTo(box.left(), box.top() + r);
    path.arcTo(QRectF(box.left(), box.top(), 2 * r, 2 * r), 180, -90);
    path.closeSubpath();
    return path;
}

}  // namespace

AnalystStreamingBubble::AnalystStreamingBubble(QWidget* parent) : QWidget(parent), timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("analystStreamingBubble"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    timer_->setInterval(33);
    // `update` is overloaded; `qOverload<>` picks the one without arguments.
    connect(timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void AnalystStreamingBubble::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    // The size hints depend on the text, so the layout has to ask for them again.
    updateGeometry();
    update();
}

bool AnalystStreamingBubble::isBlinking() const { return timer_->isActive(); }

qreal AnalystStreamingBubble::blinkAt(qint64 elapsedMs)
{
    // The phase runs from 0 up to 2 and wraps. At 300 ms it is 0.5 and the opacity 0.5; at 600 ms
    // it is 1 and the opacity 0; at 900 ms it is 1.5 and the opacity 0.5 again; at 1200 ms it is
    // back to 0 and full opacity.
    const qreal phase = std::fmod(double(elapsedMs) / kBlinkHalfMs, 2.0);
    return phase < 1 ? 1 - phase : phase - 1;
}

QSize AnalystStreamingBubble::paintBubble(QPainter* p, const QPointF& origin, const QString& text, int maxWidth,
                                          qreal blink, const QWidget* themed, QRectF* cursor)
{
    const QFont font = AppFonts::inter(M::kTextSize);
    // Room after the text for the cursor bar, so it flows with the last line.
    QTextLayout layout(text + QStringLiteral("  "), font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // The floor of 20 keeps a usable line width when the bubble is given almost no room.
    const int inner = std::max(20, maxWidth - 2 * M::kBubblePadH);
    const qreal leading = QFontMetricsF(font).leading() + 2;
    layout.beginLayout();
    qreal y = 0;
    qreal widest = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(inner);
        line.setPosition(QPointF(0, y));
        y += line.height() + leading;
        // The bubble shrinks to its widest line instead of filling `maxWidth`.
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    const int n = layout.lineCount();
    const int textH = n ? int(std::ceil(layout.lineAt(n - 1).y() + layout.lineAt(n - 1).height())) : 0;
    const QSize size(int(std::ceil(widest)) + 2 * M::kBubblePadH, textH + M::kBubblePadTop + M::kBubblePadBottom + 2);
    // Measuring ends here, before `themed` or `cursor` is touched.
    if (!p)
        return size;
    const auto& c = AppColors::of(themed);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(c.card);
    p->drawPath(receivedPath(QRectF(origin, QSizeF(size))));
    const QPointF at = origin + QPointF(M::kBubblePadH, M::kBubblePadTop);
    p->setPen(c.textPrimary);
    layout.draw(p, at);
    if (n > 0) {
        const QTextLine last = layout.lineAt(n - 1);
        // The text's length is the position just before the two added spaces, so the bar follows
        // the last real character.
        const qreal x = last.cursorToX(int(text.size()));
        const QRectF bar(at.x() + x + 1, at.y() + last.y() + 3, 2, last.height() - 6);
        p->fillRect(bar, withOpacity(c.textPrimary, std::clamp(blink, 0.0, 1.0)));
        if (cursor)
            *cursor = bar;
    }
    p->restore();
    return size;
}

// The blink value is irrelevant when only measuring.
QSize AnalystStreamingBubble::sizeHint() const { return paintBubble(nullptr, {}, text_, M::kMaxBubbleWidth, 1, this); }

int AnalystStreamingBubble::heightForWidth(int width) const
{
    return paintBubble(nullptr, {}, text_, int(width * M::kMaxBubbleFraction), 1, this).height();
}

void AnalystStreamingBubble::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The clock is invalid until the first show; a paint before that draws the cursor at full
    // opacity.
    const qreal blink = blinkClock_.isValid() ? blinkAt(blinkClock_.elapsed()) : 1;
    paintBubble(&p, QPointF(0, 0), text_, std::min(int(width() * M::kMaxBubbleFraction), M::kMaxBubbleWidth), blink,
                this, &cursor_);
}

void AnalystStreamingBubble::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Restarting the clock makes each show begin with a fully opaque cursor.
    blinkClock_.start();
    timer_->start();
}

void AnalystStreamingBubble::hideEvent(QHideEvent* event)
{
    timer_->stop();
    QWidget::hideEvent(event);
}

}  // namespace zorva
