/*
 * Common base for device approval screens: two cross-fading pages plus the busy and error state of
 * one request. setViews() creates the stack, so it must run before showOutcome() or
 * showsOutcome().
 */
#include "app/features/auth/presentation/device_approval/approval_screen.h"

#include "app/core/desktop/desktop_adaptive_scaffold.h"
#include "app/core/router/app_router.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"

#include <QEvent>
#include <QVBoxLayout>

namespace zorva {

ApprovalScreen::ApprovalScreen(AppRouter& router, QWidget* parent) : QWidget(parent), router_(router) {}

void ApprovalScreen::setViews(QWidget* first, QWidget* outcome)
{
    views_ = new CrossFadeStack;
    views_->addPage(first);
    views_->addPage(outcome);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new DesktopAdaptiveScaffold(views_, DesktopAdaptiveScaffold::kSignInWidth));
}

// Does nothing if the outcome is already showing, so repeated calls do not restart the fade.
void ApprovalScreen::showOutcome()
{
    if (views_->currentIndex() != 1)
        views_->fadeTo(1);
}

bool ApprovalScreen::showsOutcome() const { return views_->currentIndex() == 1; }

// Resolved on each call from the stored key or message, so the text is not tied to an earlier
// language.
QString ApprovalScreen::errorText() const { return error_.isEmpty() ? QString() : localizedError(this, error_); }

bool ApprovalScreen::isShown() const { return router_.currentPage() == this; }

void ApprovalScreen::beginRequest()
{
    busy_ = true;
    error_.clear();
    refresh();
}

void ApprovalScreen::endRequest()
{
    busy_ = false;
    refresh();
}

// Both fields are set before refresh(), so it sees the finished request together with its error.
void ApprovalScreen::failRequest(const QString& message)
{
    busy_ = false;
    error_ = message;
    refresh();
}

void ApprovalScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace zorva
