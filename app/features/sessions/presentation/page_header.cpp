#include "app/features/sessions/presentation/page_header.h"

#include "app/core/theme/text_block.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"
#include "app/features/sessions/presentation/sessions_metrics.h"

#include <QHBoxLayout>

namespace zorva {

PageHeader::PageHeader(std::function<void()> back, QWidget* parent) : QWidget(parent)
{
    setFixedHeight(sessions_metrics::kHeaderHeight);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 8, 16, 8);
    row_->setSpacing(8);
    if (back) {
        back_ = new AuthIconButton(AuthGlyphs::arrowBack, &AppColorsExtension::textPrimary, 40, this);
        back_->setObjectName(QStringLiteral("backButton"));
        connect(back_, &QAbstractButton::clicked, this, [back = std::move(back)] { back(); });
        row_->addWidget(back_);
    } else {
        row_->addSpacing(8);
    }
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
