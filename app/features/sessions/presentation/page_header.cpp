/*
 * Builds the header as two nested layouts: the outer one centres a column of limited width, and
 * the inner row holds the back button, the title and any actions added later.
 */
#include "app/features/sessions/presentation/page_header.h"

#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/text_block.h"
#include "app/features/sessions/presentation/sessions_metrics.h"

#include <QHBoxLayout>

namespace zorva {

PageHeader::PageHeader(QWidget* parent) : QWidget(parent)
{
    namespace m = sessions_metrics;
    setFixedHeight(m::kHeaderHeight);
    // The title lines up with the page's centred column; the back button sits just left of it.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    auto* inner = new QWidget(this);
    // The column is wider than the content by the side room on both sides, which leaves space for
    // the back button outside the content's left edge.
    inner->setMaximumWidth(m::kContentMaxWidth + 2 * m::kHeaderSideRoom);
    outer->addStretch();
    // The large stretch gives the column all the width up to its maximum; beyond that the two
    // spacers share the rest and centre it.
    outer->addWidget(inner, 100);
    outer->addStretch();
    row_ = new QHBoxLayout(inner);
    row_->setContentsMargins(0, 0, 0, 0);
    // Button width plus this spacing equals the side room, so the title starts exactly at the
    // content's left edge.
    row_->setSpacing(m::kHeaderSideRoom - m::kHeaderButton);
    back_ = new HoverIconButton(MaterialIcons::arrowBack, &AppColorsExtension::textPrimary, m::kHeaderButton, this);
    back_->setObjectName(QStringLiteral("backButton"));
    connect(back_, &QAbstractButton::clicked, this, [this] {
        // Looked up at the click, because the header may be placed under a navigator after it is
        // built.
        Navigator* navigator = Navigator::of(this);
        if (!navigator)
            return;
        if (navigator->canPop())
            navigator->pop();
        else
            navigator->go(QString::fromLatin1(routes::kSettings));
    });
    row_->addWidget(back_);
    title_ = new TextBlock({}, TextStyle{22, 700, 1.2, {}});
    title_->setColor(&AppColorsExtension::textPrimary);
    row_->addWidget(title_, 1, Qt::AlignVCenter);
}

void PageHeader::setTitle(const QString& title) { title_->setText(title); }
QString PageHeader::title() const { return title_->text(); }

void PageHeader::setBackTooltip(const QString& tooltip)
{
    if (back_)
        back_->setToolTip(tooltip);
}

void PageHeader::addAction(QWidget* action) { row_->addWidget(action, 0, Qt::AlignVCenter); }

}  // namespace zorva
