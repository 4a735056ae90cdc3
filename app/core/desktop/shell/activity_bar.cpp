/*
 * Paints the column of section cells and turns clicks into route changes. ActivityBar makes one
 * icon for each entry of shellSections() and hands the clicked route to the go callback. It does
 * not select anything on a click: selection changes when setCurrentPath is called with the new
 * path, which asks each icon's section whether it is active. Colours are read at paint time,
 * except for the scroll bar, whose style sheet is rebuilt when the palette changes.
 */
#include "app/core/desktop/shell/activity_bar.h"

#include "app/core/desktop/shell/shell_colors.h"
#include "app/core/desktop/shell/shell_metrics.h"
#include "app/core/theme/plain_scroll_area.h"
#include "app/l10n/app_localizations.h"

#include <QCursor>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

namespace zorva {

// The object name is the untranslated label, so findChild works in any language. The accessible
// name set here is provisional: event() sets it again with the widget's localizations on show and
// on a language change.
ActivityBarIcon::ActivityBarIcon(const ShellSection& section, QWidget* parent) : HoverButton(parent), section_(section)
{
    setObjectName(section.label);
    setAccessibleName(shownLabel(section, nullptr));
    setFixedHeight(ShellMetrics::kActivityCell);
    setMinimumWidth(ShellMetrics::kActivityIconSize + 2 * ShellMetrics::kActivityIconInset);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // A click on a cell leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    tooltipDelay_.setSingleShot(true);
    tooltipDelay_.setInterval(ShellMetrics::kTooltipDelay);
    // The delay runs from the moment the pointer enters; moving inside the cell does not restart
    // it. The text is looked up when the tooltip shows, so it is in the current language.
    connect(&tooltipDelay_, &QTimer::timeout, this, [this] {
        if (isHovered())
            QToolTip::showText(QCursor::pos(), shownLabel(section_, AppLocalizations::of(this)), this, rect());
    });
}

QSize ActivityBarIcon::sizeHint() const { return QSize(ShellMetrics::kActivityCell, ShellMetrics::kActivityCell); }

// Called for each icon on every path change, so the early return spares unchanged cells a repaint.
void ActivityBarIcon::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

void ActivityBarIcon::enterEvent(QEnterEvent* event)
{
    tooltipDelay_.start();
    HoverButton::enterEvent(event);
}

// Stopping the timer keeps a tooltip from appearing for a cell the pointer has only crossed.
void ActivityBarIcon::leaveEvent(QEvent* event)
{
    tooltipDelay_.stop();
    QToolTip::hideText();
    HoverButton::leaveEvent(event);
}

bool ActivityBarIcon::event(QEvent* event)
{
    // The tooltip follows its own 500 ms delay, not the platform's.
    if (event->type() == QEvent::ToolTip)
        return true;
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::Show)
        setAccessibleName(shownLabel(section_, AppLocalizations::of(this)));
    return HoverButton::event(event);
}

void ActivityBarIcon::paintEvent(QPaintEvent*)
{
    const ShellColors colors = ShellColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int cell = ShellMetrics::kActivityCell;
    const int inset = ShellMetrics::kActivityIconInset;
    const int iconSize = ShellMetrics::kActivityIconSize;
    // The hover box is the centred icon square grown by the inset on each side; the icon is later
    // painted into the same box shrunk by that inset. Centring divides by 2.0 to keep half pixels:
    // a 24 px icon in a cell 63 px wide starts at 19.5.
    const QRectF box((width() - iconSize) / 2.0 - inset, (cell - iconSize) / 2.0 - inset, iconSize + 2 * inset,
                     iconSize + 2 * inset);

    if (selected_) {
        // The bar's right corners are rounded; its left edge sits flush with the cell.
        const QRectF bar(-ShellMetrics::kSelectionBarRadius, ShellMetrics::kSelectionBarInset,
                         ShellMetrics::kSelectionBarWidth + ShellMetrics::kSelectionBarRadius,
                         cell - 2 * ShellMetrics::kSelectionBarInset);
        // The rectangle starts one radius left of the widget and is wider by that radius, so the
        // widget's edge clips its left corners away and exactly kSelectionBarWidth stays visible.
        QPainterPath path;
        path.addRoundedRect(bar, ShellMetrics::kSelectionBarRadius, ShellMetrics::kSelectionBarRadius);
        p.fillPath(path, colors.primary);
    } else if (isHovered()) {
        QPainterPath path;
        path.addRoundedRect(box, ShellMetrics::kActivityHoverRadius, ShellMetrics::kActivityHoverRadius);
        p.fillPath(path, colors.surfaceContainerHigh);
    }
    paintShellIcon(p, section_.icon, box.adjusted(inset, inset, -inset, -inset),
                   selected_ ? colors.primary : colors.onSurfaceVariant);
}

ActivityBar::ActivityBar(std::function<void(const QString&)> go, QWidget* parent) : QWidget(parent), go_(std::move(go))
{
    setObjectName(QStringLiteral("ActivityBar"));
    setFixedWidth(ShellMetrics::kActivityBarWidth);
    auto* outer = new QVBoxLayout(this);
    // Keep clear of the divider line on the right edge.
    outer->setContentsMargins(0, 0, 1, 0);
    outer->setSpacing(0);

    scroll_ = new PlainScrollArea(this);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->verticalScrollBar()->setObjectName(QStringLiteral("ActivityBarScroll"));

    auto* column = new QWidget(scroll_);
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, ShellMetrics::kActivityTopGap, 0, 0);
    layout->setSpacing(0);
    for (const ShellSection& section : shellSections()) {
        auto* icon = new ActivityBarIcon(section, column);
        // The route is copied into the closure, which lives on after the loop variable is gone.
        connect(icon, &QAbstractButton::clicked, this, [this, route = section.route] {
            if (go_)
                go_(route);
        });
        layout->addWidget(icon);
        icons_ << icon;
    }
    // Takes up the spare height, so the cells stay together at the top of a tall window.
    layout->addStretch(1);
    scroll_->setWidget(column);
    outer->addWidget(scroll_);
    styleScrollBar();
}

// The handle's colour is written into the style sheet as text and would otherwise keep the old
// palette's value.
void ActivityBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        styleScrollBar();
}

// A slim rounded handle without arrows, in the muted icon colour, like the system's overlay bars.
void ActivityBar::styleScrollBar()
{
    QColor handle = ShellColors::of(this).onSurfaceVariant;
    // Three arguments leave %4 open for the opacity. A colour of 200, 190, 180 gives "rgba(200,
    // 190, 180, %4)", and arg(0.35) below completes it.
    const QString rgba =
        QStringLiteral("rgba(%1, %2, %3, %4)").arg(handle.red()).arg(handle.green()).arg(handle.blue());
    // The width fills %1; the two colours then fill %2 at rest and %3 under the pointer.
    scroll_->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: %1px; margin: 2px 2px 2px 0; }"
                       "QScrollBar::handle:vertical { background: %2; border-radius: 2px; min-height: 32px; }"
                       "QScrollBar::handle:vertical:hover { background: %3; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(ShellMetrics::kActivityScrollBarWidth)
            .arg(rgba.arg(0.35), rgba.arg(0.6)));
}

// Each icon is judged on its own, so a path that belongs to no section clears the whole selection.
void ActivityBar::setCurrentPath(const QString& path)
{
    path_ = path;
    for (ActivityBarIcon* icon : std::as_const(icons_))
        icon->setSelected(isSectionActive(icon->section(), path));
}

void ActivityBar::paintEvent(QPaintEvent*)
{
    const ShellColors colors = ShellColors::of(this);
    QPainter p(this);
    p.fillRect(rect(), colors.surface);
    // The divider faces the screen: on the left when the bar stands at the right, right to left.
    const int x = layoutDirection() == Qt::RightToLeft ? 0 : width() - 1;
    p.fillRect(QRect(x, 0, 1, height()), colors.divider);
}

}  // namespace zorva
