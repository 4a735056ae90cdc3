#include "app/core/widgets/bottom_sheet.h"

#include "app/core/theme/joined_tree.h"
#include "app/core/theme/plain_scroll_area.h"
#include "app/core/widgets/sheet_metrics.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>

namespace zorva {

namespace {

// The sheet's card: rounded top corners in the sheet's colour with a short grab handle.
class SheetPanel : public QWidget {
public:
    SheetPanel(QWidget* parent, const BottomSheet::Options& options) : QWidget(parent), options_(options) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!options_.paintBackground)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& colors = AppColors::of(this);
        const qreal r = SheetMetrics::kCornerRadius;
        QPainterPath path;
        const QRectF box = rect();
        path.moveTo(box.left(), box.bottom() + 1);
        path.lineTo(box.left(), box.top() + r);
        path.quadTo(box.left(), box.top(), box.left() + r, box.top());
        path.lineTo(box.right() - r, box.top());
        path.quadTo(box.right(), box.top(), box.right(), box.top() + r);
        path.lineTo(box.right(), box.bottom() + 1);
        path.closeSubpath();
        p.fillPath(path, options_.background.resolve(this));
        p.setPen(QPen(withOpacity(colors.border, 0.6), 1));
        p.drawLine(QPointF(box.left() + r, box.top() + 0.5), QPointF(box.right() - r, box.top() + 0.5));
        if (options_.showHandle) {
            const QRectF handle((width() - SheetMetrics::kHandleWidth) / 2.0, SheetMetrics::kHandleTop,
                                SheetMetrics::kHandleWidth, SheetMetrics::kHandleThickness);
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(colors.textSecondary, 0.4));
            p.drawRoundedRect(handle, handle.height() / 2, handle.height() / 2);
        }
    }

private:
    const BottomSheet::Options& options_;
};

}  // namespace

BottomSheet* BottomSheet::show(QWidget* anchor, QWidget* content) { return show(anchor, content, Options{}); }

namespace {

// Content that grows or shrinks while the sheet is open (a row added) moves the sheet's top: the
// sheet stays on the window's bottom edge with its last row in sight, and what does not fit
// scrolls.
class ContentGrowth : public QObject {
public:
    ContentGrowth(QWidget* content, std::function<void()> relayout) : QObject(content), relayout_(std::move(relayout))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            relayout_();
        return false;
    }

private:
    std::function<void()> relayout_;
};

}  // namespace

BottomSheet* BottomSheet::show(QWidget* anchor, QWidget* content, const Options& options)
{
    auto* sheet = new BottomSheet(anchor, content, options);
    sheet->open();
    return sheet;
}

BottomSheet::BottomSheet(QWidget* anchor, QWidget* content, const Options& options)
    : ModalOverlay(anchor, options.dismissible), content_(content), options_(options)
{
    setObjectName(QStringLiteral("bottomSheet"));
    auto* card = new SheetPanel(panel(), options_);
    auto* outer = new QVBoxLayout(panel());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, handleHeight(), 0, 0);
    layout->setSpacing(0);
    // Content taller than the window scrolls inside the card rather than being squeezed or cut;
    // content that fills any height (a list with its own scrolling) simply gets the card's height.
    auto* scroll = new PlainScrollArea(card);
    scroll->setObjectName(QStringLiteral("sheetScroll"));
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setAutoFillBackground(false);
    scroll->setWidget(content_);
    // setWidget turns the fill on; the card underneath paints the sheet's colour.
    content_->setAutoFillBackground(false);
    layout->addWidget(scroll);
    // Content is built before the sheet gives it a place in the tree.
    tellJoinedTree(content_);
    content_->installEventFilter(new ContentGrowth(content_, [this] { layoutPanel(); }));
}

BottomSheet* BottomSheet::of(const QWidget* widget) { return qobject_cast<BottomSheet*>(containing(widget)); }

int BottomSheet::handleHeight() const
{
    return options_.paintBackground && options_.showHandle ? SheetMetrics::kHandleArea : 0;
}

int BottomSheet::maxPanelHeight() const
{
    return std::max(0, std::min(int(height() * options_.maxHeightFraction), height() - SheetMetrics::kTopMargin));
}

int BottomSheet::panelHeight() const
{
    const int wanted = content_->sizeHint().height() + handleHeight();
    return std::min(std::max(wanted, handleHeight() + 1), maxPanelHeight());
}

void BottomSheet::layoutPanel()
{
    const int w = std::min(options_.maxWidth, width());
    const int h = panelHeight();
    // Slides up from below the window's edge.
    const int y = height() - int(h * progress());
    panel()->setGeometry((width() - w) / 2, y, w, h);
}

}  // namespace zorva
