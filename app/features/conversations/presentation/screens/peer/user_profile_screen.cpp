/*
 * Shows one user's profile as a page built from a few state fields: the loaded profile, the
 * relation, the alias, the conversation id and the busy flag. loadAll() fills these from two
 * requests, the actions change them, and render() then redraws the page from them, so code that
 * changes a field calls render() afterwards. Counts watched in the contact requests and messenger
 * blocs start a fresh load when they change. The network work runs in detached coroutines that can
 * outlive the screen, so they hold a QPointer to it and test that after an await, before touching
 * members.
 */
#include "app/features/conversations/presentation/screens/peer/user_profile_screen.h"

#include "app/core/api/api_exception.h"
#include "app/core/router/navigator.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_tool_button.h"
#include "app/core/theme/plain_scroll_area.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/core/utils/url_escape.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/calls/domain/call_route.h"
#include "app/features/contacts/domain/contact_requests_bloc.h"
#include "app/features/conversations/presentation/screens/peer/edit_alias_screen.h"
#include "app/features/conversations/presentation/screens/peer/inline_shared_media.h"
#include "app/features/conversations/presentation/screens/peer/peer_glyphs.h"
#include "app/features/conversations/presentation/screens/peer/peer_logging.h"
#include "app/features/conversations/presentation/screens/peer/peer_metrics.h"
#include "app/features/conversations/presentation/screens/peer/peer_widgets.h"
#include "app/features/messenger/data/peer_profile_api.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/messenger/presentation/chat_kit/sheet_row.h"
#include "app/l10n/app_localizations.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zorva {

namespace m = peer_metrics;
namespace g = peer_glyphs;
using peer_profile::ActionArea;

namespace {

// These values are used as indexes into body_, so their order must match the order in which the
// constructor adds the spinner, the error view and the scroll area.
enum BodyPage { SpinnerPage, ErrorPage, ProfilePage };

const QString kProfileTag = QStringLiteral("[UserProfile]");

// Turns a caught exception into text that can be kept after the handler ends. The pointer must not
// be null, since rethrowing a null one is undefined; the callers here pass
// std::current_exception() from inside a catch block.
QString failureText(const std::exception_ptr& error)
{
    try {
        // Rethrowing lets the catch clauses sort the error by type. ApiException comes first so
        // that its own toString() is used even where it would also match std::exception.
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Changes a copy of the label's font and palette and sets it back, so the family and the other
// colours stay as they were. Bold is written on every call: leaving the argument out clears an
// earlier bold.
void setLabelLook(QLabel* label, int pixelSize, const QColor& color, bool bold = false)
{
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// A rounded banner of the action area.
class Banner : public QWidget {
public:
    Banner(QColor fill, std::optional<QColor> border, QWidget* parent)
        : QWidget(parent), fill_(std::move(fill)), border_(std::move(border))
    {
        // The extra 8 pixels are a minimum only; a banner grows when its content needs more
        // height.
        setMinimumHeight(m::kActionHeight + 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(border_ ? QPen(*border_, 1) : Qt::NoPen);
        p.setBrush(fill_);
        // The half-pixel inset puts the centre of the 1-pixel pen inside the widget. In a widget
        // 100 wide the outline runs from 0.5 to 99.5, so its stroke covers 0 to 1 and 99 to 100
        // and no side is clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m::kBannerRadius, m::kBannerRadius);
    }

private:
    QColor fill_;
    std::optional<QColor> border_;
};

// The colour is drawn into the pixmap when the label is made, so it does not follow the theme. The
// banners get the new colour because a palette change leads through retranslate() and render() to
// a rebuild of the actions.
QLabel* iconLabel(char32_t glyph, const QColor& color, int px, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(materialIcon(glyph, color, px).pixmap(px, px));
    return label;
}

}  // namespace

UserProfileScreen::UserProfileScreen(QString userId, Services services, QWidget* parent)
    : QWidget(parent), userId_(std::move(userId)), services_(std::move(services))
{
    setObjectName(QStringLiteral("UserProfileScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The profile is the bottom page of this inner stack; editAlias() pushes its editor on top,
    // which leaves the profile page and its state alive underneath.
    pages_ = new PageStack(this);
    outer->addWidget(pages_);

    profilePage_ = new QWidget(pages_);
    auto* page = new QVBoxLayout(profilePage_);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    bar_ = new PeerAppBar(profilePage_);
    connect(bar_, &PeerAppBar::backRequested, this, [this] {
        // With no navigator, or with this screen as the last route, the back button does nothing.
        if (Navigator* navigator = Navigator::of(this); navigator && navigator->canPop())
            navigator->pop();
    });
    share_ = new GlyphToolButton(g::share, &AppColorsExtension::textPrimary, 22, bar_);
    share_->setObjectName(QStringLiteral("share"));
    more_ = new GlyphToolButton(g::moreVert, &AppColorsExtension::textPrimary, 22, bar_);
    more_->setObjectName(QStringLiteral("more"));
    for (GlyphToolButton* b : {share_, more_}) {
        b->setCursor(Qt::PointingHandCursor);
        // Both buttons stay hidden until render() finds a loaded profile, as their sheets work
        // from the profile's names and the relation.
        b->hide();
        bar_->addAction(b);
    }
    connect(share_, &QAbstractButton::clicked, this, &UserProfileScreen::showShareSheet);
    connect(more_, &QAbstractButton::clicked, this, &UserProfileScreen::showMoreMenu);
    page->addWidget(bar_);

    body_ = new QStackedWidget(profilePage_);
    page->addWidget(body_, 1);
    auto* spinnerPage = new QWidget(body_);
    (new QVBoxLayout(spinnerPage))->addWidget(new ProgressSpinner(32, spinnerPage), 0, Qt::AlignCenter);
    body_->addWidget(spinnerPage);

    auto* errorPage = new QWidget(body_);
    errorPage->setObjectName(QStringLiteral("errorView"));
    auto* errorCol = new QVBoxLayout(errorPage);
    errorCol->addStretch(1);
    auto* errorIcon = new QLabel(errorPage);
    // The icon has no member; retranslate() finds it by this object name to draw it in the current
    // error colour, so the two names must stay equal.
    errorIcon->setObjectName(QStringLiteral("errorIcon"));
    errorIcon->setAlignment(Qt::AlignCenter);
    errorCol->addWidget(errorIcon);
    errorText_ = new QLabel(errorPage);
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setTextFormat(Qt::PlainText);
    errorCol->addWidget(errorText_);
    errorCol->addStretch(1);
    body_->addWidget(errorPage);

    auto* scroll = new PlainScrollArea(body_);
    auto* column = new QWidget;
    // The column stops growing at this width. The scroll area stretches the outer widget to its
    // viewport, and the row in it then leaves the column in the middle with the spare space on
    // both sides.
    column->setMaximumWidth(m::kContentMaxWidth);
    content_ = new QVBoxLayout(column);
    content_->setContentsMargins(m::kPagePadding, m::kPagePadding, m::kPagePadding, m::kPagePadding);
    content_->setSpacing(8);
    avatar_ = new RingAvatar(m::kAvatarDiameter, services_.images, column);
    content_->addWidget(avatar_, 0, Qt::AlignHCenter);
    content_->addSpacing(8);
    nameRow_ = new QWidget(column);
    auto* nameLine = new QHBoxLayout(nameRow_);
    nameLine->setContentsMargins(0, 0, 0, 0);
    nameLine->setSpacing(6);
    // This stretch and the one after the pencil centre the name and the pencil together as one
    // group.
    nameLine->addStretch(1);
    name_ = new QLabel(nameRow_);
    name_->setObjectName(QStringLiteral("name"));
    // Names come from users, and a label in its default mode would format a name that looks like
    // HTML. Plain text shows it as typed.
    name_->setTextFormat(Qt::PlainText);
    name_->setWordWrap(true);
    name_->setAlignment(Qt::AlignCenter);
    nameLine->addWidget(name_);
    pencil_ = new GlyphToolButton(g::edit, &AppColorsExtension::primary, m::kPencilPx, nameRow_);
    pencil_->setObjectName(QStringLiteral("editAlias"));
    pencil_->setCursor(Qt::PointingHandCursor);
    connect(pencil_, &QAbstractButton::clicked, this, &UserProfileScreen::editAlias);
    nameLine->addWidget(pencil_);
    nameLine->addStretch(1);
    content_->addWidget(nameRow_);
    username_ = new QLabel(column);
    username_->setObjectName(QStringLiteral("username"));
    username_->setTextFormat(Qt::PlainText);
    username_->setAlignment(Qt::AlignCenter);
    content_->addWidget(username_);
    presence_ = new PresenceLabel(userId_, services_.presence, *services_.clock, column);
    presence_->setObjectName(QStringLiteral("presence"));
    content_->addWidget(presence_, 0, Qt::AlignHCenter);
    // The line is centred at the width of its text, in the font this screen gives it.
    connect(presence_, &PresenceLabel::textChanged, this,
            [this] { presence_->setFixedWidth(presence_->fontMetrics().horizontalAdvance(presence_->text()) + 2); });
    content_->addSpacing(16);
    actions_ = new QWidget(column);
    actions_->setObjectName(QStringLiteral("actions"));
    // This layout holds a single holder widget, which rebuildActions() throws away and builds
    // anew.
    new QVBoxLayout(actions_);
    actions_->layout()->setContentsMargins(0, 0, 0, 0);
    content_->addWidget(actions_);
    content_->addSpacing(16);
    content_->addStretch(1);
    auto* centre = new QWidget;
    auto* centreRow = new QHBoxLayout(centre);
    centreRow->setContentsMargins(0, 0, 0, 0);
    centreRow->addWidget(column);
    scroll->setWidget(centre);
    scroll->setWidgetResizable(true);
    body_->addWidget(scroll);
    pages_->addWidget(profilePage_);

    // The order matters: followMessenger() records the current counts before the first load
    // starts, so a change during that load is noticed. retranslate() returns early when there are
    // no translations, so render() is called here as well to put the spinner up in that case.
    followMessenger();
    retranslate();
    render();
    startDetached(loadAll(), kProfileTag);
}

UserProfileScreen::~UserProfileScreen() = default;

ActionArea UserProfileScreen::actionArea() const { return peer_profile::actionAreaFor(relation_, actionLoading_); }

// Reloads the profile when the messenger's or the contact requests' state changes in a way that
// may concern the relation. Both blocs are optional, and a missing one leaves its part of the key
// at the default.
void UserProfileScreen::followMessenger()
{
    // The key is made of counts and one flag, so it is cheap to build on each state change. A
    // change that leaves them equal, such as 3 conversations before and after, starts no load.
    auto keyNow = [this] {
        peer_profile::ReloadKey key;
        if (services_.requests) {
            const ContactRequestsState& s = services_.requests->state();
            key.incoming = s.contactRequests.size();
            key.sent = s.sentContactRequests.size();
            key.contactRequestSent = s.contactRequestSent;
        }
        if (services_.messenger)
            key.conversations = qsizetype(services_.messenger->store().conversations().size());
        return key;
    };
    reloadKey_ = keyNow();
    auto check = [this, keyNow] {
        const peer_profile::ReloadKey key = keyNow();
        if (key == reloadKey_)
            return;
        // The new key is stored before the load starts; otherwise further state changes during the
        // load would still differ from the old key and each start another one.
        reloadKey_ = key;
        startDetached(loadAll(), kProfileTag);
    };
    if (services_.requests)
        connect(services_.requests, &ContactRequestsBloc::stateChanged, this, check);
    if (services_.messenger)
        connect(services_.messenger, &MessengerBloc::stateChanged, this, check);
}

// Loads the profile and the relation together and accepts them only as a pair: if either request
// fails, neither field is replaced. It runs at the start, on a changed reload key, after an
// unblock and after an alias edit.
QCoro::Task<> UserProfileScreen::loadAll()
{
    QPointer<UserProfileScreen> self(this);
    PeerProfileApi* api = services_.api;
    // The copy lives in the coroutine, so the id stays valid when the screen is destroyed while
    // the requests run.
    const QString id = userId_;
    // Both requests are under way before either is awaited.
    QCoro::Task<QJsonObject> profileTask = api->profile(id);
    QCoro::Task<QJsonObject> checkTask = api->contactCheck(id);
    std::optional<QJsonObject> profile;
    std::optional<QJsonObject> check;
    std::optional<QString> failure;
    try {
        QJsonObject answer = co_await profileTask;
        profile = std::move(answer);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    // The second request is awaited even when the first has failed. The first failure is the one
    // kept: if the profile fails with one message and the check with another, the profile's
    // message is stored.
    try {
        QJsonObject answer = co_await checkTask;
        check = std::move(answer);
    } catch (...) {
        if (!failure)
            failure = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    // Nothing in this file sets loading_ back to true, so a reload runs behind the profile on show
    // and the full-page spinner belongs to the first load.
    loading_ = false;
    if (failure) {
        // A failed reload keeps the profile already shown; only a first load shows the error view.
        if (!profile_)
            error_ = failure;
        else
            qCWarning(lcPeerProfile).noquote() << kProfileTag << "reload failed:" << *failure;
        render();
        co_return;
    }
    profile_ = profile;
    // The check's answer replaces the whole relation, including anything an action had assumed
    // locally. Reading *check is valid here because a missing answer would have set failure and
    // returned above.
    relation_ = peer_profile::Relation::fromCheck(*check);
    error_.reset();
    // The conversation is looked up before rendering so that the same render can add the shared
    // media. The alias is fetched afterwards, as the page is usable without it, and arrives with a
    // render of its own.
    findConversation();
    render();
    startDetached(loadAlias(), kProfileTag);
}

// Looks in the conversations the messenger already holds and asks no server. When there is no
// match, conversationId_ keeps its value, so an id obtained from getOrCreateConversation()
// survives a reload that runs before the list contains it.
void UserProfileScreen::findConversation()
{
    if (!services_.messenger)
        return;
    for (const ConversationEntity& c : services_.messenger->store().conversations()) {
        if (c.type == ConversationEntity::kDirect && c.otherUserId == userId_) {
            conversationId_ = c.id;
            return;
        }
    }
}

// Fetches the whole alias list and picks the entry for this user. A failure is only logged: the
// page goes on showing the name it had.
QCoro::Task<> UserProfileScreen::loadAlias()
{
    QPointer<UserProfileScreen> self(this);
    PeerProfileApi* api = services_.api;
    QList<PeerProfileApi::Alias> aliases;
    try {
        aliases = co_await api->aliases();
    } catch (const std::exception& caught) {
        logHandled(lcPeerProfile, kProfileTag + QStringLiteral(" aliases not loaded"), caught);
        co_return;
    }
    if (!self)
        co_return;
    for (const PeerProfileApi::Alias& alias : aliases) {
        if (alias.targetId == userId_) {
            customName_ = alias.customName;
            render();
            break;
        }
    }
}

// Brings the page in line with the current fields and may be called at any time after
// construction. The bar is set first because its title and buttons apply to the spinner and error
// views too; the rest is skipped until there is a profile to show.
void UserProfileScreen::render()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    const peer_profile::Names names = peer_profile::namesOf(profile_, userId_);
    // The names are the user's own text (the alias the viewer's): shown without direction controls.
    bar_->setTitle(
        isolatedName(peer_profile::title(customName_, names.displayName, t ? t->userProfileTitle() : QString())));
    share_->setVisible(profile_.has_value());
    more_->setVisible(profile_.has_value());
    if (loading_) {
        body_->setCurrentIndex(SpinnerPage);
        return;
    }
    if (error_) {
        body_->setCurrentIndex(ErrorPage);
        return;
    }
    body_->setCurrentIndex(ProfilePage);
    // The initial, the colour and the picture come from the profile, so setting an alias changes
    // the name below the avatar but not the avatar.
    avatar_->set(names.initial, rainbowColorFor(names.colorSeed), names.avatarUrl, m::kAvatarInitialPx);
    nameRow_->setVisible(!names.displayName.isEmpty());
    // The alias takes the place of the display name when there is one: alias "Boss" over display
    // name "Sam" shows "Boss", and no alias shows "Sam". Whether the row is visible depends on the
    // display name alone.
    name_->setText(isolatedName(customName_.value_or(names.displayName)));
    username_->setVisible(names.username.has_value());
    username_->setText(names.username ? userHandle(*names.username) : QString());
    rebuildActions();
    // The media section needs a conversation id, which may come from the messenger's list or later
    // from opening a chat. It is created once and later renders keep it, so its loaded content is
    // not thrown away by them.
    if (conversationId_ && !inlineMedia_) {
        inlineMedia_ = new InlineSharedMedia(*conversationId_, services_.media, actions_->parentWidget());
        // Spacers count as layout items. The constructor puts actions_ at index 6, its spacing at
        // 7 and the final stretch at 8, so 6 + 2 inserts the media after the gap and before the
        // stretch. Adding items between actions_ and the stretch would call for another offset.
        content_->insertWidget(content_->indexOf(actions_) + 2, inlineMedia_);
    }
}

// Replaces the buttons or banner with those for the current actionArea(). Everything is made anew
// on each render, which is also how new translations and theme colours reach it.
void UserProfileScreen::rebuildActions()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    const AppColorsExtension& c = AppColors::of(this);
    QLayout* layout = actions_->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        // A click can lead here while its button is still emitting the signal: unblockUser(), for
        // one, renders before its first await. Deleting the widget at once would destroy the
        // sender under its own call, so it waits for the event loop. The layout item has no such
        // tie and belongs to the caller after takeAt().
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    auto* holder = new QWidget(actions_);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(m::kActionGap);
    QPointer<UserProfileScreen> self(this);
    // Adapts a member coroutine to a button's click: the returned lambda starts it detached under
    // the profile tag. Slots that are not coroutines, such as acceptContactRequest(), are
    // connected directly.
    auto run = [this](QCoro::Task<> (UserProfileScreen::*op)()) {
        return [this, op] { startDetached((this->*op)(), kProfileTag); };
    };
    switch (actionArea()) {
    case ActionArea::Busy:
        row->addWidget(new ProgressSpinner(28, holder), 1, Qt::AlignCenter);
        // The spinner is 28 pixels high; this minimum keeps its row at least at the action height,
        // so that the content below moves less when buttons give way to it.
        holder->setMinimumHeight(m::kActionHeight);
        break;
    case ActionArea::IBlockedThem: {
        auto* banner = new Banner(withOpacity(c.error, 0.08), withOpacity(c.error, 0.3), holder);
        banner->setObjectName(QStringLiteral("blockedBanner"));
        auto* line = new QHBoxLayout(banner);
        line->setContentsMargins(m::kBannerPadding, 6, 8, 6);
        line->addWidget(iconLabel(g::block, c.error, 20, banner));
        auto* text = new QLabel(t->contactBlocked(), banner);
        text->setTextFormat(Qt::PlainText);
        setLabelLook(text, 15, c.error, true);
        // The text takes the spare width, which pushes the unblock button to the far end of the
        // banner.
        line->addWidget(text, 1);
        auto* unblock = new QPushButton(t->contactUnblock(), banner);
        unblock->setObjectName(QStringLiteral("unblock"));
        unblock->setProperty("buttonVariant", QStringLiteral("text"));
        unblock->setCursor(Qt::PointingHandCursor);
        connect(unblock, &QPushButton::clicked, this, run(&UserProfileScreen::unblockUser));
        line->addWidget(unblock);
        row->addWidget(banner, 1);
        break;
    }
    // This block was set by the other side, so the banner offers no button, and stretches on both
    // sides centre the icon and the text.
    case ActionArea::BlockedByThem: {
        auto* banner = new Banner(withOpacity(c.card, 0.5), std::nullopt, holder);
        banner->setObjectName(QStringLiteral("blockedByThemBanner"));
        auto* line = new QHBoxLayout(banner);
        line->setContentsMargins(m::kBannerPadding, 6, m::kBannerPadding, 6);
        line->addStretch(1);
        line->addWidget(iconLabel(g::block, c.textSecondary, 20, banner));
        auto* text = new QLabel(t->contactYouAreBlocked(), banner);
        text->setTextFormat(Qt::PlainText);
        setLabelLook(text, 14, c.textSecondary);
        line->addWidget(text);
        line->addStretch(1);
        row->addWidget(banner, 1);
        break;
    }
    case ActionArea::Contact: {
        auto* message = new GradientActionButton(g::chatBubble, t->userProfileMessage(), holder);
        message->setObjectName(QStringLiteral("message"));
        connect(message, &QAbstractButton::clicked, this, run(&UserProfileScreen::openChat));
        auto* call = new GradientActionButton(g::call, t->userProfileCall(), holder);
        call->setObjectName(QStringLiteral("call"));
        connect(call, &QAbstractButton::clicked, this, run(&UserProfileScreen::startDirectCall));
        // Equal stretch factors share the width evenly between the two buttons.
        row->addWidget(message, 1);
        row->addWidget(call, 1);
        break;
    }
    case ActionArea::RequestSent: {
        auto* sent = new GradientActionButton(g::hourglassEmpty, t->userProfileRequestSent(), holder);
        sent->setObjectName(QStringLiteral("requestSent"));
        sent->setOutlined(&AppColorsExtension::textSecondary);
        // The button only reports the state. Withdrawing a sent request is done from the more
        // menu.
        sent->setEnabled(false);
        row->addWidget(sent, 1);
        break;
    }
    case ActionArea::RequestReceived: {
        auto* accept = new GradientActionButton(g::check, t->userProfileAccept(), holder);
        accept->setObjectName(QStringLiteral("accept"));
        connect(accept, &QAbstractButton::clicked, this, &UserProfileScreen::acceptContactRequest);
        auto* decline = new GradientActionButton(g::close, t->contactsDecline(), holder);
        decline->setObjectName(QStringLiteral("decline"));
        decline->setOutlined(&AppColorsExtension::textSecondary);
        connect(decline, &QAbstractButton::clicked, this, &UserProfileScreen::declineContactRequest);
        row->addWidget(accept, 1);
        row->addWidget(decline, 1);
        break;
    }
    case ActionArea::Stranger: {
        auto* add = new GradientActionButton(g::personAdd, t->userProfileAddToContacts(), holder);
        add->setObjectName(QStringLiteral("addToContacts"));
        connect(add, &QAbstractButton::clicked, this, run(&UserProfileScreen::sendContactRequest));
        row->addWidget(add, 1);
        break;
    }
    }
    layout->addWidget(holder);
}

void UserProfileScreen::showError(const QString& text)
{
    TransientBar::show(this, text, &AppColorsExtension::error, services_.clock);
}

// Runs one server step with the action area busy and tells the caller whether it succeeded. On
// failure it shows the message and restores the buttons itself. It returns false as well when the
// screen has gone, so callers test their own pointer before using members. With `prefix` the
// message is wrapped in the localized error sentence, otherwise it is shown bare.
QCoro::Task<bool> UserProfileScreen::runAction(QCoro::Task<> step, bool prefix)
{
    QPointer<UserProfileScreen> self(this);
    actionLoading_ = true;
    render();
    std::optional<QString> failure;
    try {
        co_await step;
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!self)
        co_return false;
    // On success the flag is cleared without a render. The caller first updates relation_ and then
    // renders, so the old buttons do not flash up between the spinner and the new state.
    actionLoading_ = false;
    if (failure) {
        const AppLocalizations* t = AppLocalizations::of(this);
        showError(prefix && t ? t->errorWithMessage(*failure) : *failure);
        render();
        co_return false;
    }
    co_return true;
}

QCoro::Task<> UserProfileScreen::sendContactRequest()
{
    QPointer<UserProfileScreen> self(this);
    // QCoro tasks start when they are created, so the request is already under way before
    // runAction() puts the spinner up.
    QCoro::Task<> step = services_.api->sendContactRequest(userId_);
    const bool ok = co_await runAction(std::move(step), true);
    if (!self || !ok)
        co_return;
    // The same word is tested by showMoreMenu(). No request id is set here, so the revoke row has
    // to wait until a reload supplies one.
    relation_.pendingRequest = QStringLiteral("sent");
    render();
}

// Shows the user as a contact at once and leaves the request to the bloc, whose outcome is not
// awaited. If the bloc then drops the request, its incoming count changes, say from 1 to 0, and
// followMessenger() loads the relation from the server. Without a request id, a bloc or a free
// action area it does nothing.
void UserProfileScreen::acceptContactRequest()
{
    if (!relation_.requestId || actionLoading_ || !services_.requests)
        return;
    // Copied before the reset below empties the optional, as the event still needs the id.
    const QString requestId = *relation_.requestId;
    actionLoading_ = true;
    relation_.isContact = true;
    relation_.pendingRequest.reset();
    relation_.requestId.reset();
    services_.requests->add(AcceptContactRequest{requestId});
    actionLoading_ = false;
    render();
}

// Works like acceptContactRequest(), but leaves isContact as it was.
void UserProfileScreen::declineContactRequest()
{
    if (!relation_.requestId || actionLoading_ || !services_.requests)
        return;
    const QString requestId = *relation_.requestId;
    actionLoading_ = true;
    relation_.pendingRequest.reset();
    relation_.requestId.reset();
    services_.requests->add(RejectContactRequest{requestId});
    actionLoading_ = false;
    render();
}

// Withdraws the viewer's own request through the API rather than the bloc. Unlike accepting and
// declining, it waits for the server, so the relation changes only after success and a failure
// leaves the request in place.
QCoro::Task<> UserProfileScreen::revokeRequest()
{
    if (!relation_.requestId)
        co_return;
    QPointer<UserProfileScreen> self(this);
    QCoro::Task<> step = services_.api->revokeRequest(*relation_.requestId);
    const bool ok = co_await runAction(std::move(step));
    if (!self || !ok)
        co_return;
    relation_.pendingRequest.reset();
    relation_.requestId.reset();
    render();
}

QCoro::Task<> UserProfileScreen::blockUser()
{
    QPointer<UserProfileScreen> self(this);
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        co_return;
    ConfirmationDialog::Spec spec{t->contactBlockTitle(), t->contactBlockConfirm(), t->contactBlock(), t->cancel(),
                                  true};
    // The dialog can stay open for any length of time, so the screen is tested again before it is
    // used. The request is created after the answer because creating it already sends it.
    const bool confirmed = co_await ConfirmationDialog::ask(this, spec);
    if (!self || !confirmed)
        co_return;
    QCoro::Task<> step = services_.api->block(userId_);
    const bool ok = co_await runAction(std::move(step));
    if (!self || !ok)
        co_return;
    // Mirrors the block locally without a reload: contact and pending request are cleared
    // together, so the menu no longer offers to remove or revoke and shows the unblock row
    // instead.
    relation_.isContact = false;
    relation_.pendingRequest.reset();
    relation_.requestId.reset();
    relation_.iBlockedThem = true;
    render();
    if (services_.messenger)
        services_.messenger->add(LoadConversations{});
}

// Does not use runAction(), which would clear the busy flag as soon as the unblock call ends. Here
// the flag has to stay set through the reload as well.
QCoro::Task<> UserProfileScreen::unblockUser()
{
    QPointer<UserProfileScreen> self(this);
    actionLoading_ = true;
    render();
    try {
        co_await services_.api->unblock(userId_);
    } catch (...) {
        const QString failure = failureText(std::current_exception());
        if (!self)
            co_return;
        actionLoading_ = false;
        showError(failure);
        render();
        co_return;
    }
    if (!self)
        co_return;
    // The relation comes back from the server before the spinner goes.
    co_await loadAll();
    if (!self)
        co_return;
    actionLoading_ = false;
    // loadAll() has rendered while the flag was still set, so another render is needed to bring
    // the buttons back.
    render();
}

// Asks for confirmation, then removes the contact and clears any pending request locally. It
// leaves iBlockedThem alone, which sets it apart from blockUser().
QCoro::Task<> UserProfileScreen::deleteContact()
{
    QPointer<UserProfileScreen> self(this);
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        co_return;
    ConfirmationDialog::Spec spec{t->contactDeleteTitle(), t->contactDeleteConfirm(), t->userProfileRemoveContact(),
                                  t->cancel(), true};
    const bool confirmed = co_await ConfirmationDialog::ask(this, spec);
    if (!self || !confirmed)
        co_return;
    QCoro::Task<> step = services_.api->removeContact(userId_);
    const bool ok = co_await runAction(std::move(step));
    if (!self || !ok)
        co_return;
    relation_.isContact = false;
    relation_.pendingRequest.reset();
    relation_.requestId.reset();
    render();
    if (services_.messenger)
        services_.messenger->add(LoadConversations{});
}

// Gives the id of the direct conversation, creating one on the server when none is known. An empty
// result means failure, and the user has then been told if the screen still exists. The id is
// returned even when the screen has gone, so callers must test their own pointer too.
QCoro::Task<std::optional<QString>> UserProfileScreen::getOrCreateConversation()
{
    if (conversationId_)
        co_return conversationId_;
    QPointer<UserProfileScreen> self(this);
    std::optional<QString> id;
    try {
        QString created = co_await services_.createConversation(userId_);
        id = std::move(created);
    } catch (const std::exception& caught) {
        // The cause goes to the log; the user sees a general localized message instead.
        logHandled(lcPeerProfile, kProfileTag + QStringLiteral(" conversation not opened"), caught);
    }
    if (!id) {
        if (self) {
            const AppLocalizations* t = AppLocalizations::of(this);
            showError(t ? t->userProfileFailedOpenChat() : QString());
        }
        co_return std::nullopt;
    }
    if (self) {
        // Keeping the id spares the next chat or call the request, and the render can now add the
        // shared media. The messenger is asked to reload so that its list takes in the new
        // conversation.
        conversationId_ = id;
        render();
        if (services_.messenger)
            services_.messenger->add(LoadConversations{});
    }
    co_return id;
}

QCoro::Task<> UserProfileScreen::openChat()
{
    QPointer<UserProfileScreen> self(this);
    const std::optional<QString> id = co_await getOrCreateConversation();
    if (!self || !id)
        co_return;
    // The id is escaped so that a character such as a slash in it cannot split the path.
    if (Navigator* navigator = Navigator::of(this))
        navigator->push(QStringLiteral("/dashboard/messenger/") + escapePathSegment(*id));
}

// Opens the call route for this user, creating the conversation first if needed. startingCall_
// covers the wait for that: without it, a second press would push a second call route.
QCoro::Task<> UserProfileScreen::startDirectCall()
{
    if (startingCall_)
        co_return;
    startingCall_ = true;
    QPointer<UserProfileScreen> self(this);
    // The guard clears the flag on each way out, including an exception. It holds the QPointer
    // rather than `this` because the screen may be gone by then.
    auto done = qScopeGuard([self] {
        if (self)
            self->startingCall_ = false;
    });
    // The lines are counted before any conversation is made, so a refused call leaves none behind.
    // Holding exactly kMaxCallLines already refuses it; without the callback the count is 0 and
    // the call goes ahead.
    const int lines = services_.heldCallLines ? services_.heldCallLines() : 0;
    if (lines >= kMaxCallLines) {
        const AppLocalizations* t = AppLocalizations::of(this);
        showError(t ? t->chatAlreadyInCall() : QString());
        co_return;
    }
    const std::optional<QString> id = co_await getOrCreateConversation();
    if (!self || !id)
        co_return;
    const peer_profile::Names names = peer_profile::namesOf(profile_, userId_);
    CallRouteParams params;
    params.convId = *id;
    params.outgoing = true;
    // An empty display name leaves the parameter at its default. The name passed on is the
    // profile's, not the alias.
    if (!names.displayName.isEmpty())
        params.callee = names.displayName;
    params.calleeAvatar = names.avatarUrl;
    params.calleeId = userId_;
    if (Navigator* navigator = Navigator::of(this))
        navigator->push(callRouteLocation(params));
}

// Builds the menu from the relation as it is at this moment; an open sheet does not follow later
// changes. For a contact with no block and no request it holds two rows, remove and block.
void UserProfileScreen::showMoreMenu()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("moreMenu"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 8, 0, 16);
    col->setSpacing(0);
    QPointer<UserProfileScreen> self(this);
    auto addRow = [&](const char* name, char32_t glyph, const QString& text, bool danger,
                      QCoro::Task<> (UserProfileScreen::*op)()) {
        auto* row = new SheetRow(glyph, text, danger, content);
        row->setObjectName(QString::fromLatin1(name));
        // The sheet is closed before the action starts, so a confirmation dialog does not open on
        // top of it. These captures are by value because the lambda outlives this function, while
        // addRow itself may capture by reference as it is used only here.
        connect(row, &QAbstractButton::clicked, content, [self, content, op] {
            if (BottomSheet* sheet = BottomSheet::of(content))
                sheet->close();
            if (self)
                startDetached(((*self).*op)(), kProfileTag);
        });
        col->addWidget(row);
    };
    if (relation_.isContact)
        addRow("removeContact", g::personRemove, t->userProfileRemoveContact(), true,
               &UserProfileScreen::deleteContact);
    // Both conditions are needed: the state says that there is something to withdraw, and the
    // server call takes the request's id.
    if (relation_.pendingRequest == QLatin1String("sent") && relation_.requestId)
        addRow("revokeRequest", g::cancel, t->contactRevokeRequest(), false, &UserProfileScreen::revokeRequest);
    if (relation_.iBlockedThem)
        addRow("unblock", g::lockOpen, t->contactUnblock(), false, &UserProfileScreen::unblockUser);
    else
        addRow("block", g::block, t->contactBlock(), true, &UserProfileScreen::blockUser);
    BottomSheet::show(this, content);
}

// Offers sharing the contact as text or copying it to the clipboard. Both rows close the sheet
// first and then act through the QPointer, as the screen may have gone while the sheet was open.
void UserProfileScreen::showShareSheet()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("shareSheet"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 16);
    col->setSpacing(0);
    QPointer<UserProfileScreen> self(this);
    auto* share =
        new SheetRow(g::share, t->userProfileShareContact() + QStringLiteral("\n") + t->userProfileShareContactDesc(),
                     false, content);
    share->setObjectName(QStringLiteral("shareContact"));
    connect(share, &QAbstractButton::clicked, content, [self, content] {
        if (BottomSheet* sheet = BottomSheet::of(content))
            sheet->close();
        if (self)
            startDetached(self->shareContact(), kProfileTag);
    });
    col->addWidget(share);
    auto* copy = new SheetRow(g::contentCopy, t->userProfileCopyLink(), false, content);
    copy->setObjectName(QStringLiteral("copyLink"));
    connect(copy, &QAbstractButton::clicked, content, [self, content] {
        if (BottomSheet* sheet = BottomSheet::of(content))
            sheet->close();
        if (self)
            self->copyLink();
    });
    col->addWidget(copy);
    BottomSheet::Options options;
    options.background = &AppColorsExtension::card;
    BottomSheet::show(this, content, options);
}

QCoro::Task<> UserProfileScreen::shareContact()
{
    // The names are those of the profile when the sheet was used, never the alias.
    const peer_profile::Names names = peer_profile::namesOf(profile_, userId_);
    QPointer<UserProfileScreen> self(this);
    co_await services_.clock->sleep(std::chrono::milliseconds(250));
    if (!self)
        co_return;
    // The translations are fetched after the wait, so the text is in the language in use when it
    // is shared. Without a shareText service nothing happens.
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t || !services_.shareText)
        co_return;
    services_.shareText(
        this,
        peer_profile::shareText(t->messengerShareContact(names.displayName), names.username, services_.publicSiteUrl));
}

// Puts the profile's own names and public address on the clipboard at once, with no wait as in
// shareContact(), and confirms it with a bar that stays for one second.
void UserProfileScreen::copyLink()
{
    const peer_profile::Names names = peer_profile::namesOf(profile_, userId_);
    QGuiApplication::clipboard()->setText(
        peer_profile::copiedText(names.displayName, names.username, services_.publicSiteUrl));
    const AppLocalizations* t = AppLocalizations::of(this);
    TransientBar::Options options;
    options.duration = std::chrono::seconds(1);
    options.clock = services_.clock;
    TransientBar::show(this, t ? t->userProfileCopied() : QString(), &AppColorsExtension::primary, options);
}

void UserProfileScreen::editAlias()
{
    const peer_profile::Names names = peer_profile::namesOf(profile_, userId_);
    auto* editor = new EditAliasScreen(userId_, customName_, names.displayName, services_.api, services_.clock);
    QPointer<UserProfileScreen> self(this);
    // A result of true is taken to mean that the alias changed; leaving the editor with any other
    // result changes nothing. The reload reaches the new alias through loadAlias(), and the
    // messenger reloads its conversations as well.
    pages_->push(editor, [self](const QVariant& result) {
        if (!self || result != QVariant(true))
            return;
        startDetached(self->loadAll(), kProfileTag);
        if (self->services_.messenger)
            self->services_.messenger->add(LoadConversations{});
    });
}

// Applies both the language and the theme, since label colours and icon pixmaps are fixed when set
// and do not follow a palette change. The closing render() rebuilds the actions with the new texts
// and colours.
void UserProfileScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    const AppColorsExtension& c = AppColors::of(this);
    errorText_->setText(t->userProfileLoadError());
    setLabelLook(errorText_, 15, c.textPrimary);
    // Looked up by object name because the constructor keeps no pointer to this label.
    if (auto* icon = findChild<QLabel*>(QStringLiteral("errorIcon")))
        icon->setPixmap(
            materialIcon(g::errorOutline, c.error, m::kErrorIconPx).pixmap(m::kErrorIconPx, m::kErrorIconPx));
    setLabelLook(name_, m::kNamePx, c.textPrimary, true);
    setLabelLook(username_, m::kUsernamePx, c.textSecondary);
    QFont presenceFont = presence_->font();
    presenceFont.setPixelSize(m::kPresencePx);
    presence_->setFont(presenceFont);
    QPalette presencePalette = presence_->palette();
    presencePalette.setColor(QPalette::WindowText, c.textSecondary);
    presence_->setPalette(presencePalette);
    share_->setToolTip(t->userProfileShareContact());
    render();
}

void UserProfileScreen::changeEvent(QEvent* event)
{
    // Both events take the same path, because a language change needs new texts and a palette
    // change needs new colours, and retranslate() sets the two together.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace zorva
