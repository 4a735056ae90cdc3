#include "app/core/desktop/desktop_adaptive_scaffold.h"

#include "app/core/desktop/animated_blob_background.h"
#include "app/core/desktop/centered_card.h"
#include "app/core/desktop/desktop_window_chrome.h"
#include "app/core/desktop/kept_layer.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/plain_scroll_area.h"
#include "app/core/theme/theme_controller.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zorva {

DesktopAdaptiveScaffold::DesktopAdaptiveScaffold(QWidget* content, int maxContentWidth,
                                                 std::shared_ptr<WindowActions> actions, QWidget* parent)
    : QWidget(parent), content_(content), maxContentWidth_(maxContentWidth)
{
    background_ = new AnimatedBlobBackground(this);
    background_->setBase(&AppColorsExtension::surface);
    column_ = new QWidget(this);
    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    chrome_ = new DesktopWindowChrome(std::move(actions), column_);
    column->addWidget(chrome_);

    // Wide: the card, centred in a transparent scrolling area.
    scroll_ = new PlainScrollArea(column_);
    scroll_->setAutoFillBackground(false);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(24, 24, 24, 24);
    holderLayout->setSpacing(0);
    holderLayout->addStretch(1);
    card_ = new CenteredCard(nullptr, 32, 20, holder);
    card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    card_->setMaximumWidth(maxContentWidth);
    // Behind the card lie only the surface and the blobs, gradients so wide that a blur leaves them
    // as they are: the card shows them through unblurred, and their drifting blurs nothing.
    card_->setBackdropSmooth(true);
    // The card takes all the width up to its maximum; what is left is shared evenly either side.
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(card_, 1000);
    row->addStretch(1);
    holderLayout->addLayout(row);
    holderLayout->addStretch(1);
    scroll_->setWidget(holder);
    holder->setAutoFillBackground(false);  // setWidget turned it on; the blobs must show through
    column->addWidget(scroll_, 1);

    // Narrow: the content alone.
    plain_ = new QWidget(column_);
    auto* plainLayout = new QVBoxLayout(plain_);
    plainLayout->setContentsMargins(16, 0, 16, 0);
    plainLayout->setSpacing(0);
    plainLayout->addStretch(1);  // the content starts at the top
    column->addWidget(plain_, 1);

    applyLayout(false);
    // The bar, the card and the form stay as they are while the blobs drift under them: a step of
    // the blobs copies them from one picture rather than painting each of their widgets again.
    background_->setLayerAbove(new KeptLayer(column_));
}

void DesktopAdaptiveScaffold::applyLayout(bool wide)
{
    if (laidOut_ && wide == wide_)
        return;
    laidOut_ = true;
    wide_ = wide;
    if (content_) {
        if (card_->content() == content_)
            card_->takeContent();
        else
            plain_->layout()->removeWidget(content_);
    }
    if (wide) {
        card_->setContent(content_);
    } else if (content_) {
        content_->setParent(plain_);
        // Not scrolled: a content taller than the window is cut at the bottom.
        static_cast<QVBoxLayout*>(plain_->layout())->insertWidget(0, content_);
        content_->show();
    }
    scroll_->setVisible(wide);
    plain_->setVisible(!wide);
}

void DesktopAdaptiveScaffold::resizeEvent(QResizeEvent*)
{
    background_->setGeometry(rect());
    column_->setGeometry(rect());
    applyLayout(width() >= kWideFrom);
}

void DesktopAdaptiveScaffold::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::of(this).surface);
}

}  // namespace zorva
