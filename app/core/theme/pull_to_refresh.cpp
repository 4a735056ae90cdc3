/*
 * Watches the events of a list and of other registered widgets and turns them into refresh
 * requests. The wheel, the drag and F5 all go through request(), which drops them while a refresh
 * runs. The owner answers the signal and reports back through setRefreshing(), which alone shows
 * and hides the strip.
 */
#include "app/core/theme/pull_to_refresh.h"

#include "app/core/theme/progress_spinner.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>

namespace zorva {

using PullMetrics = PullToRefreshMetrics;

PullToRefresh::PullToRefresh(QAbstractScrollArea* area, QWidget* shortcutScope, QWidget* parent)
    : QWidget(parent), area_(area)
{
    setFixedHeight(PullMetrics::kStripHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new ProgressSpinner(PullMetrics::kSpinnerDiameter, this), 0, Qt::AlignCenter);
    hide();
    // Wheel and mouse events of a scroll area arrive at its viewport, so the filter sits there.
    if (area)
        watch(area->viewport());
    if (shortcutScope) {
        auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), shortcutScope);
        f5->setContext(Qt::WidgetWithChildrenShortcut);
        connect(f5, &QShortcut::activated, this, &PullToRefresh::request);
    }
}

void PullToRefresh::watch(QWidget* widget)
{
    if (widget)
        widget->installEventFilter(this);
}

void PullToRefresh::setRefreshing(bool refreshing)
{
    refreshing_ = refreshing;
    setVisible(refreshing);
}

bool PullToRefresh::atTop(QObject* watched) const
{
    // Widgets other than the viewport have no scroll position here and count as at the top, as
    // does everything once the area is gone.
    if (!area_ || watched != area_->viewport())
        return true;
    const QScrollBar* bar = area_->verticalScrollBar();
    return bar->value() == bar->minimum();
}

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Wheel:
        if (static_cast<QWheelEvent*>(event)->angleDelta().y() > 0 && atTop(watched))
            request();
        break;
    case QEvent::MouseButtonPress: {
        const auto* press = static_cast<QMouseEvent*>(event);
        // A press further down the list is not remembered, so dragging from there does not become
        // a pull even if the list reaches its top on the way.
        if (press->button() == Qt::LeftButton && atTop(watched))
            pressAt_ = press->position();
        break;
    }
    case QEvent::MouseMove:
        // With a press at y = 10, a move to 73 does nothing and one to 74 asks for a refresh.
        if (pressAt_
            && static_cast<QMouseEvent*>(event)->position().y() - pressAt_->y() >= PullMetrics::kPullDistance) {
            // One refresh per pull: the rest of this drag is the list's again.
            pressAt_.reset();
            request();
        }
        break;
    case QEvent::MouseButtonRelease: pressAt_.reset(); break;
    default: break;
    }
    // The events are only observed: the base filter returns false, so the list still handles them.
    return QWidget::eventFilter(watched, event);
}

void PullToRefresh::request()
{
    if (!refreshing_)
        emit refreshRequested();
}

}  // namespace zorva
