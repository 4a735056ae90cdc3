/*
 * Lets a bottom sheet be resized, or dragged away, by a strip at its top. The strip reports
 * vertical mouse steps to dragBy(), which changes the fraction of the height the panel takes and,
 * below the minimum, collects an overshoot in pixels. Releasing the mouse calls endDrag(), which
 * closes the sheet or lets it return to its minimum.
 */
#include "app/core/widgets/draggable_sheet.h"

#include "app/core/widgets/sheet_metrics.h"

#include <QMouseEvent>

namespace zorva {

namespace {

// The grab strip at the top of the sheet: turns vertical mouse drags into size changes.
class DragHandle : public QWidget {
public:
    explicit DragHandle(DraggableSheet* sheet, QWidget* parent) : QWidget(parent), sheet_(sheet)
    {
        setCursor(Qt::SizeVerCursor);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Global coordinates, because the strip itself moves as the panel changes height.
        lastY_ = int(event->globalPosition().y());
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const int y = int(event->globalPosition().y());
        sheet_->dragBy(y - lastY_);
        lastY_ = y;
    }
    void mouseReleaseEvent(QMouseEvent*) override { sheet_->endDrag(); }

private:
    DraggableSheet* sheet_;
    int lastY_ = 0;
};

}  // namespace

DraggableSheet* DraggableSheet::show(QWidget* anchor, QWidget* content, const Extent& extent)
{
    return show(anchor, content, extent, Options{});
}

DraggableSheet* DraggableSheet::show(QWidget* anchor, QWidget* content, const Extent& extent, const Options& options)
{
    auto* sheet = new DraggableSheet(anchor, content, extent, options);
    sheet->open();
    return sheet;
}

DraggableSheet::DraggableSheet(QWidget* anchor, QWidget* content, const Extent& extent, const Options& options)
    : BottomSheet(anchor, content, options), extent_(extent), handle_(new DragHandle(this, panel()))
{
    setObjectName(QStringLiteral("draggableSheet"));
    extent_.minFraction = std::clamp(extent_.minFraction, 0.05, 1.0);
    // The minimum is clamped first: it is the lower bound here, and std::clamp needs bounds in
    // order.
    extent_.maxFraction = std::clamp(extent_.maxFraction, extent_.minFraction, 1.0);
    fraction_ = std::clamp(extent_.initialFraction, extent_.minFraction, extent_.maxFraction);
}

void DraggableSheet::setFraction(double fraction)
{
    fraction_ = std::clamp(fraction, extent_.minFraction, extent_.maxFraction);
    layoutPanel();
}

void DraggableSheet::dragBy(int dy)
{
    // A height of zero would be divided by below.
    if (height() <= 0 || isClosing())
        return;
    const double wanted = fraction_ - double(dy) / height();
    if (wanted < extent_.minFraction) {
        // With a height of 800, a minimum of 0.25 and the panel at it, a step of 100 down wants
        // 0.125 and adds 100 pixels.
        overshoot_ += int((extent_.minFraction - wanted) * height());
        fraction_ = extent_.minFraction;
    } else {
        overshoot_ = std::max(0, overshoot_ + std::min(0, dy));
        fraction_ = std::min(wanted, extent_.maxFraction);
    }
    layoutPanel();
}

void DraggableSheet::endDrag()
{
    // Decided before the overshoot is cleared.
    const bool dismiss = overshoot_ >= SheetMetrics::kDismissDrag && isDismissible();
    overshoot_ = 0;
    if (dismiss)
        close();
    else
        layoutPanel();
}

int DraggableSheet::panelHeight() const { return std::max(handleHeight(), int(height() * fraction_) - overshoot_); }

void DraggableSheet::layoutPanel()
{
    BottomSheet::layoutPanel();
    handle_->setGeometry(0, 0, panel()->width(), SheetMetrics::kHandleArea);
    // Kept above the content, so presses on the strip reach it.
    handle_->raise();
}

}  // namespace zorva
