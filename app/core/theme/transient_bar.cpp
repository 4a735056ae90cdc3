/*
 * Floats a short message over a window as a child widget, with one animation driving the opacity
 * it is painted at. Showing a bar first dismisses the one already there, then places the new one,
 * starts its fade-in and arms a hide timer. The timer, a click on the action or a newer bar leads
 * to the same dismissal, which fades the bar out and deletes it when that fade ends. A leaving
 * flag tells the two fades apart and hides a departing bar from lookups. Window resizes arrive
 * through an event filter and place the bar again.
 */
#include "app/core/theme/transient_bar.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/clock_scope.h"
#include "app/core/theme/loading_button.h"
#include "app/core/utils/clock.h"

#include <QAbstractButton>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>
#include <QTimer>
#include <QVariantAnimation>

namespace zorva {

namespace {

constexpr int kMaxWidth = 560;
constexpr int kSideMargin = 24;
constexpr int kBottomMargin = 28;
constexpr int kPaddingH = 20;
constexpr int kPaddingV = 14;
constexpr qreal kRadius = 12;
constexpr qreal kTextSize = 14;
constexpr int kFadeMs = 180;
constexpr int kActionGap = 20;

}  // namespace

TransientBar::~TransientBar() = default;

TransientBar::TransientBar(QWidget* window, const QString& text, const ThemedColor& background, const Options& options)
    : QWidget(window), text_(text), background_(background), duration_(options.duration), action_(options.action),
      fade_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("transientBar"));
    if (action_)
        setCursor(Qt::ArrowCursor);
    else
        setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    fade_->setDuration(kFadeMs);
    fade_->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        opacity_ = v.toReal();
        update();
    });
    // Both fades end here, so the flag decides whether the bar goes. The deletion is deferred
    // because the animation now emitting the signal is a child of the bar.
    connect(fade_, &QVariantAnimation::finished, this, [this] {
        if (leaving_)
            deleteLater();
    });
    window->installEventFilter(this);
}

TransientBar* TransientBar::current(const QWidget* anchor)
{
    if (!anchor)
        return nullptr;
    // Only direct children are searched, as bars are parented to the window itself. A bar fading
    // out may still exist beside its successor, so it is skipped.
    for (TransientBar* bar : anchor->window()->findChildren<TransientBar*>(QString(), Qt::FindDirectChildrenOnly))
        if (!bar->leaving_)
            return bar;
    return nullptr;
}

TransientBar* TransientBar::show(QWidget* anchor, const QString& text, const ThemedColor& background, Clock* clock)
{
    Options options;
    options.clock = clock;
    return show(anchor, text, background, options);
}

TransientBar* TransientBar::show(QWidget* anchor, const QString& text, const ThemedColor& background,
                                 const Options& options)
{
    // The anchor must not be null here: its window becomes the bar's parent and owner.
    QWidget* window = anchor->window();
    if (TransientBar* previous = current(anchor))
        previous->dismiss();
    auto* bar = new TransientBar(window, text, background, options);
    bar->place();
    // Qualified because the static show() overloads hide the one inherited from QWidget.
    bar->QWidget::show();
    bar->raise();
    bar->fade_->setStartValue(0.0);
    bar->fade_->setEndValue(1.0);
    bar->fade_->start();
    // The caller's clock, else the anchor's tree's; a bar shown outside every tree with a clock
    // (a test's bare widget) hides on a plain timer of its own.
    if (Clock* clock = options.clock ? options.clock : clock_scope::of(anchor)) {
        // The callback holds a guarded pointer, so it does nothing once the bar has been destroyed
        // with its window.
        QPointer<TransientBar> guard(bar);
        bar->timer_ = clock->startTimer(options.duration, false, [guard] {
            if (guard)
                guard->dismiss();
        });
    } else {
        QTimer::singleShot(options.duration, bar, &TransientBar::dismiss);
    }
    return bar;
}

QColor TransientBar::background() const { return background_.resolve(this); }

void TransientBar::triggerAction()
{
    if (!action_ || leaving_)
        return;
    // The callback is moved out before the bar is dismissed, and run last, so an action that shows
    // a bar of its own no longer finds this one as current. action_ itself stays set, which keeps
    // the label painted during the fade.
    const auto run = std::move(action_->onTriggered);
    dismiss();
    if (run)
        run();
}

void TransientBar::mousePressEvent(QMouseEvent* event)
{
    // The label answers to 8 pixels more on each side. A press elsewhere on the bar is still
    // accepted below, so it doesn't reach the widgets underneath.
    if (action_ && actionBox_.adjusted(-8, -8, 8, 8).contains(event->position()))
        triggerAction();
    event->accept();
}

void TransientBar::dismiss()
{
    if (leaving_)
        return;
    leaving_ = true;
    timer_.reset();
    fade_->stop();
    // Starts from the opacity reached so far: a bar dismissed at 0.4 fades from 0.4 to 0 without a
    // jump.
    fade_->setStartValue(opacity_);
    fade_->setEndValue(0.0);
    fade_->start();
}

int TransientBar::bottomClearOfButtons(const QWidget* window, const QRect& box)
{
    // A bar laid over the button that would answer it (Save under an error) hides the very thing
    // the user needs next: it rises above every shown action button it would cover.
    QRect placed = box;
    // Raising the bar over one button can lay it on another, so passes repeat until nothing moves.
    // Each move goes strictly upwards, so the loop ends.
    for (bool moved = true; moved;) {
        moved = false;
        for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            const bool action = qobject_cast<const LoadingButton*>(button) || qobject_cast<const QPushButton*>(button);
            // Buttons of a dialog parented to this window are also found as children, but they
            // belong to another window.
            if (!action || !button->isVisibleTo(window) || button->window() != window)
                continue;
            const QRect area(button->mapTo(window, QPoint(0, 0)), button->size());
            // A button with no room above it is ignored: for a bar 45 high, that is any button
            // whose top is under 73 (28 + 45).
            if (!area.intersects(placed) || area.top() - kBottomMargin - placed.height() < 0)
                continue;
            placed.moveBottom(area.top() - kBottomMargin);
            moved = true;
        }
    }
    return placed.bottom();
}

void TransientBar::place()
{
    QWidget* window = parentWidget();
    const int available = window->width() - 2 * kSideMargin;
    const int width = std::max(120, std::min(kMaxWidth, available));
    const QFont font = AppFonts::inter(kTextSize, 500);
    const QFontMetricsF metrics(font);
    // Includes the gap before the label, and measures in the bold weight that paintEvent() uses.
    const qreal actionWidth =
        action_ ? QFontMetricsF(AppFonts::inter(kTextSize, 700)).horizontalAdvance(action_->label) + kActionGap : 0;
    const QRectF textBox = metrics.boundingRect(QRectF(0, 0, width - 2 * kPaddingH - actionWidth, 10000),
                                                Qt::TextWordWrap | Qt::AlignLeft, text_);
    // Short messages get a bar that fits them; long ones wrap at the maximum width.
    const int barWidth = std::min(width, int(std::ceil(textBox.width() + actionWidth)) + 2 * kPaddingH + 2);
    const int height = int(std::ceil(textBox.height())) + 2 * kPaddingV;
    QRect box((window->width() - barWidth) / 2, window->height() - height - kBottomMargin, barWidth, height);
    box.moveBottom(bottomClearOfButtons(window, box));
    setGeometry(box);
    // The label's box in the bar's own coordinates, shared by painting and clicks. With a bar 300
    // wide and a label of 40, it runs from 240 to 280, leaving 20 of padding.
    actionBox_ = action_ ? QRectF(barWidth - kPaddingH - actionWidth + kActionGap, 0, actionWidth - kActionGap, height)
                         : QRectF();
}

bool TransientBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void TransientBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity_);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, kRadius, kRadius);
    p.fillPath(path, background());
    p.setPen(Qt::white);
    p.setFont(AppFonts::inter(kTextSize, 500));
    // Reserves the same room as place() did, so the text wraps as it was measured.
    const qreal actionRoom = action_ ? actionBox_.width() + kActionGap : 0;
    p.drawText(QRectF(rect()).adjusted(kPaddingH, 0, -kPaddingH - actionRoom, 0),
               Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, text_);
    if (action_) {
        p.setFont(AppFonts::inter(kTextSize, 700));
        p.setPen(QColor(255, 255, 255, 235));
        p.drawText(actionBox_, Qt::AlignRight | Qt::AlignVCenter, action_->label);
    }
}

}  // namespace zorva
