/*
 * Keeps the home and the pages opened over it in one stacked layout, with the home at index 0 and
 * the newest page last. Page requests from the view end in pushPage() and close requests in
 * popPage(), which falls back to whatever is then last. The first show queues the user-name check,
 * which runs as a detached coroutine and may end in a sheet that stays until a name is saved.
 */
#include "app/features/conversations/presentation/screens/conversations/conversations_screen.h"

#include "app/core/theme/joined_tree.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_view.h"
#include "app/features/conversations/presentation/screens/conversations/username_prompt.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/profile/domain/profile_bloc.h"

#include <QLineEdit>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <QTimer>
#include <algorithm>

namespace zorva {

// The view is built from services_, since the parameter has already been moved from; this relies
// on services_ being declared before view_.
ConversationsScreen::ConversationsScreen(ConversationsServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), pages_(new QStackedLayout(this)),
      view_(new ConversationsView(services_, this))
{
    setObjectName(QStringLiteral("ConversationsScreen"));
    pages_->addWidget(view_);
    connect(view_, &ConversationsView::pageRequested, this, &ConversationsScreen::pushPage);
    connect(view_, &ConversationsView::pageClosed, this, &ConversationsScreen::popPage);
    connect(view_, &ConversationsView::topicsRequested, this, [this](const QString& id, const QString& title) {
        if (!services_.makeTopicsPage)
            return;
        // The callback may run after the screen is gone, so it holds a guarded pointer instead of
        // this.
        QPointer<ConversationsScreen> self(this);
        pushPage(services_.makeTopicsPage(id, title, [self] {
            if (self)
                self->popPage();
        }));
    });

    // When the connection is not up yet, its connect step loads the conversations.
    const MessengerState& state = services_.bloc->state();
    if (!state.isLoading && state.isConnected)
        services_.bloc->add(LoadConversations{});
    if (services_.profile)
        services_.profile->add(ProfileLoadRequested{});
}

ConversationsScreen::~ConversationsScreen() = default;

UsernamePrompt* ConversationsScreen::usernamePrompt() const { return prompt_; }

QWidget* ConversationsScreen::topPage() const
{
    return pages_->count() > 1 ? pages_->widget(pages_->count() - 1) : nullptr;
}

void ConversationsScreen::pushPage(QWidget* page)
{
    if (!page)
        return;
    pages_->addWidget(page);
    // A page is built before it has its place here.
    tellJoinedTree(page);
    pages_->setCurrentWidget(page);
}

void ConversationsScreen::popPage()
{
    QWidget* page = topPage();
    if (!page)
        return;
    pages_->removeWidget(page);
    // Deferred, because the page itself may have asked to be closed and still be running its own
    // code.
    page->deleteLater();
    pages_->setCurrentIndex(pages_->count() - 1);
}

void ConversationsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Later shows, such as a return after being hidden, skip the check.
    if (firstFrameDone_)
        return;
    firstFrameDone_ = true;
    // After the first frame: the home shows before the profile is asked for.
    QTimer::singleShot(0, this, &ConversationsScreen::checkUsername);
}

void ConversationsScreen::checkUsername()
{
    startDetached(runUsernameCheck(), QStringLiteral("[ConversationsScreen]"));
}

QCoro::Task<> ConversationsScreen::runUsernameCheck()
{
    // The screen can be destroyed while the check is suspended; the guard then turns null and the
    // result is dropped.
    QPointer<ConversationsScreen> self(this);
    const bool missing = co_await userNameMissing(services_.profileSource, services_.cache);
    if (self && missing)
        self->showUsernamePrompt();
}

void ConversationsScreen::showUsernamePrompt()
{
    // checkUsername() can run again while a prompt is open; prompt_ turns null by itself once that
    // prompt is destroyed.
    if (prompt_)
        return;
    auto* prompt = new UsernamePrompt(services_.profileSource, services_.cache);
    prompt_ = prompt;
    // Only a saved user name closes it: no click outside, Escape or drag.
    BottomSheet::Options options;
    options.dismissible = false;
    options.background = &AppColorsExtension::card;
    options.maxWidth = 560;
    BottomSheet* sheet = BottomSheet::show(this, prompt, options);
    QPointer<BottomSheet> guard(sheet);
    connect(prompt, &UsernamePrompt::saved, this, [guard] {
        if (guard)
            guard->close();
    });
    prompt->field()->setFocus();
}

}  // namespace zorva
