/*
 * Paints the window's title strip and turns mouse input on it into window actions. dragArea() is
 * the shared measure: the title is centred and elided within it, and presses and double clicks
 * count only inside it. A press is remembered in pressAt_, becomes a window drag once the pointer
 * has moved far enough, and is forgotten on release.
 */
#include "app/core/desktop/shell/title_bar.h"

#include "app/core/desktop/shell/shell_colors.h"
#include "app/core/desktop/shell/shell_metrics.h"
#include "app/core/desktop/shell/window_controls.h"
#include "app/core/desktop/window_actions.h"
#include "app/core/theme/theme_controller.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace zorva {

TitleBar::TitleBar(std::shared_ptr<WindowActions> actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("TitleBar"));
    setFixedHeight(ShellMetrics::kTitleBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    // The buttons get the same actions object as the bar. It is read from the member, because the
    // constructor parameter has already been moved from.
    controls_ = new WindowControls(actions_, this);
    row->addWidget(controls_, 0, Qt::AlignTop);
}

void TitleBar::setTitle(const QString& title)
{
    // An unchanged title costs no repaint.
    if (title == title_)
        return;
    title_ = title;
    update();
}

QRect TitleBar::dragArea() const
{
    // Laid out from the reading start: in a right-to-left window the controls sit at the left
    // and the gap at the right.
    const QRect logical(ShellMetrics::kTitleLeadingGap, 0,
                        std::max(0, width() - controls_->width() - ShellMetrics::kTitleLeadingGap), height());
    // Mirrors the rectangle in a right-to-left layout. At width 800 with controls 140 wide, the
    // area is 648 wide and starts at x 12, or at x 140 when mirrored.
    return QStyle::visualRect(layoutDirection(), rect(), logical);
}

void TitleBar::toggleMaximize()
{
    // The window is asked each time, so the toggle stays right after it was maximized by other
    // means.
    if (actions_->isMaximized())
        actions_->restore();
    else
        actions_->maximize();
}

void TitleBar::paintEvent(QPaintEvent*)
{
    const ShellColors colors = ShellColors::of(this);
    QPainter p(this);
    p.fillRect(rect(), colors.surface);
    p.fillRect(QRect(0, height() - 1, width(), 1), colors.divider);

    const ThemeData& theme = themeOf(this);
    TextStyle style = theme.textTheme.titleSmall.value_or(TextStyle{14, ShellMetrics::kTitleWeight, 0, {}});
    // Overrides the theme's weight too, not just the fallback's.
    style.weight = ShellMetrics::kTitleWeight;
    p.setFont(style.font());
    p.setPen(style.color.isValid() ? style.color : colors.onSurface);
    const QRect area = dragArea();
    p.drawText(area, Qt::AlignCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(title_, Qt::ElideRight, area.width()));
}

void TitleBar::mousePressEvent(QMouseEvent* event)
{
    // Kept as the origin for the distance test in mouseMoveEvent(); a press outside the area
    // leaves no origin, so it cannot start a drag.
    if (event->button() == Qt::LeftButton && dragArea().contains(event->position().toPoint()))
        pressAt_ = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void TitleBar::mouseMoveEvent(QMouseEvent* event)
{
    // The move starts once the pointer really moves, so a double click stays a double click.
    if (pressAt_ && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - *pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the drag starts, so one press starts at most one drag, even if no release
        // arrives here afterwards.
        pressAt_.reset();
        actions_->startDragging();
    }
    QWidget::mouseMoveEvent(event);
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event)
{
    pressAt_.reset();
    QWidget::mouseReleaseEvent(event);
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    pressAt_.reset();
    if (event->button() == Qt::LeftButton && dragArea().contains(event->position().toPoint()))
        toggleMaximize();
    QWidget::mouseDoubleClickEvent(event);
}

}  // namespace zorva
