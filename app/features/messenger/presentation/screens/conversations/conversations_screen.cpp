/*
 * Shows the conversation list as the bottom page of a stack, and lays a prompt over it when the
 * user name is missing. The list view's signals drive the stack: a requested page is added and
 * made current, a closed one is taken off and deleted, and the list itself stays at index 0. The
 * first show queues an asynchronous check of the user name, which may end in the prompt layer.
 * That layer belongs to no layout, so it has to be placed by hand at each resize.
 */
#include "app/features/messenger/presentation/screens/conversations/conversations_screen.h"

#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/features/groups/presentation/screens/topics_list_screen.h"
#include "app/features/messenger/presentation/messenger_bloc.h"
#include "app/features/messenger/presentation/screens/conversations/conversations_view.h"
#include "app/features/messenger/presentation/screens/conversations/username_prompt.h"
#include "app/features/profile/presentation/bloc/profile_bloc.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <QTimer>
#include <algorithm>

namespace zorva {

ConversationsScreen::ConversationsScreen(ConversationsServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), pages_(new QStackedLayout(this)),
      view_(new ConversationsView(services_, this))
{
    setObjectName(QStringLiteral("ConversationsScreen"));
    pages_->addWidget(view_);
    connect(view_, &ConversationsView::pageRequested, this, &ConversationsScreen::pushPage);
    connect(view_, &ConversationsView::pageClosed, this, &ConversationsScreen::popPage);
    // The topics page gets its way back as a stored callback. Unlike a connection, Qt does not cut
    // that when the screen dies, so it goes through a guarded pointer and does nothing once the
    // screen is gone.
    connect(view_, &ConversationsView::topicsRequested, this, [this](const QString& id, const QString& title) {
        TopicsListScreen::Navigation navigation;
        navigation.push = services_.push;
        QPointer<ConversationsScreen> self(this);
        navigation.back = [self] {
            if (self)
                self->popPage();
        };
        pushPage(new TopicsListScreen(id, title, services_.dio, std::move(navigation)));
    });

    // When the connection is not up yet, its connect step loads the conversations.
    const MessengerState& state = services_.bloc->state();
    // While a load is running no second one is added.
    if (!state.isLoading && state.isConnected)
        services_.bloc->add(LoadConversations{});
    // The profile bloc is optional; without it nothing is requested.
    if (services_.profile)
        services_.profile->add(ProfileLoadRequested{});
}

ConversationsScreen::~ConversationsScreen() = default;

UsernamePrompt* ConversationsScreen::usernamePrompt() const { return prompt_; }

// The list at index 0 is not counted as a page: with only the list this returns null, with three
// widgets it returns the one at index 2.
QWidget* ConversationsScreen::topPage() const
{
    return pages_->count() > 1 ? pages_->widget(pages_->count() - 1) : nullptr;
}

// Adding the page to the layout makes it a child of the screen, which then owns it. A null page is
// ignored.
void ConversationsScreen::pushPage(QWidget* page)
{
    if (!page)
        return;
    pages_->addWidget(page);
    pages_->setCurrentWidget(page);
}

void ConversationsScreen::popPage()
{
    QWidget* page = topPage();
    if (!page)
        return;
    // Removing it from the layout does not delete the widget. The deletion is deferred because the
    // call can come from the page's own back callback, which must be able to return first.
    pages_->removeWidget(page);
    page->deleteLater();
    // The count is already one lower here: of three widgets two are left, and index 1 is shown.
    pages_->setCurrentIndex(pages_->count() - 1);
}

namespace {

// A layer over the whole screen that dims it and holds the prompt at its bottom: clicks outside,
// drags and Esc do nothing, so only a saved user name closes it.
class PromptLayer : public QWidget {
public:
    // Takes over the content as its child, so deleting the layer deletes the prompt too.
    PromptLayer(QWidget* parent, QWidget* content) : QWidget(parent), content_(content)
    {
        setObjectName(QStringLiteral("messenger_username_layer"));
        content_->setParent(this);
        setFocusPolicy(Qt::StrongFocus);
    }

    // Covers the parent and centres the content at its bottom edge, at most 560 wide. In a 1000 x
    // 700 parent, a content hint 180 high gives a 560 x 200 box at x 220, y 500.
    void place()
    {
        setGeometry(parentWidget()->rect());
        const int width = std::min(560, this->width());
        const int height = content_->sizeHint().height() + 20;
        content_->setGeometry((this->width() - width) / 2, this->height() - height, width, height);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppColorsExtension& c = AppColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), withOpacity(Qt::black, 0.45));
        // The sheet runs 24 past the bottom edge, more than its corner radius of 20, so only the
        // upper corners look rounded.
        const QRect sheet = content_->geometry().adjusted(0, -10, 0, 24);
        p.setPen(Qt::NoPen);
        p.setBrush(c.card);
        p.drawRoundedRect(sheet, 20, 20);
        p.setBrush(withOpacity(c.textSecondary, 0.4));
        p.drawRoundedRect(QRectF(sheet.center().x() - 18, sheet.top() + 8, 36, 4), 2, 2);
    }
    // The empty handler leaves the press accepted, so it does not travel on to the parent.
    void mousePressEvent(QMouseEvent*) override {}
    void keyPressEvent(QKeyEvent* event) override
    {
        // Esc ends here, still accepted. Other keys go to the base class, which lets them pass to
        // the parent.
        if (event->key() != Qt::Key_Escape)
            QWidget::keyPressEvent(event);
    }

private:
    QWidget* content_;
};

}  // namespace

void ConversationsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events come again each time the screen is shown anew; the check runs for the first one
    // only.
    if (firstFrameDone_)
        return;
    firstFrameDone_ = true;
    // After the first frame: the home shows before the profile is asked for.
    QTimer::singleShot(0, this, &ConversationsScreen::checkUsername);
}

void ConversationsScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Before the prompt opens and after it is deleted the pointer is null. The cast holds because
    // showUsernamePrompt stores nothing but a PromptLayer here.
    if (promptLayer_)
        static_cast<PromptLayer*>(promptLayer_.data())->place();
}

void ConversationsScreen::checkUsername()
{
    startDetached(runUsernameCheck(), QStringLiteral("[ConversationsScreen]"));
}

QCoro::Task<> ConversationsScreen::runUsernameCheck()
{
    // The screen may be destroyed while the task is suspended, so the guard is taken before the
    // wait and tested before any member is used again.
    QPointer<ConversationsScreen> self(this);
    const bool missing = co_await userNameMissing(services_.dio, services_.cache);
    if (self && missing)
        self->showUsernamePrompt();
}

void ConversationsScreen::showUsernamePrompt()
{
    // One layer at a time: a second call while the prompt is up changes nothing.
    if (promptLayer_)
        return;
    auto* prompt = new UsernamePrompt(services_.dio, services_.cache);
    auto* layer = new PromptLayer(this, prompt);
    prompt_ = prompt;
    promptLayer_ = layer;
    // The signal comes from a child of the layer, so deleting the layer at once would destroy the
    // sender in the middle of its own signal.
    connect(prompt, &UsernamePrompt::saved, this, [this] {
        if (promptLayer_)
            promptLayer_->deleteLater();
    });
    // Placed before it is shown, so it never appears at a default size. A child added to a visible
    // parent stays hidden until shown, and raising puts it above the pages.
    layer->place();
    layer->show();
    layer->raise();
    prompt->field()->setFocus();
}

}  // namespace zorva
