/*
 * Builds the page with search, incoming and sent tabs and keeps it in step with two state holders.
 * User actions become events added to the messenger or the request holder; each state change comes
 * back through onState(), which compares it with the last shown copies and rebuilds only the lists
 * that differ. The result rows mix both sources, since the sent requests decide each found user's
 * cooldown. Rows are thrown away and made anew on a rebuild, so their click handlers carry copied
 * ids or an index and no pointers into the state.
 */
#include "app/features/conversations/presentation/screens/contact_requests_screen.h"

#include "app/core/router/navigator.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/status_badge.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/url_escape.h"
#include "app/features/contacts/domain/contact_directory.h"
#include "app/features/conversations/presentation/screens/contact_request_rules.h"
#include "app/features/conversations/presentation/screens/people_screen_parts.h"
#include "app/features/conversations/presentation/widgets/contact_request_sheet.h"
#include "app/features/conversations/presentation/widgets/person_row.h"
#include "app/features/conversations/presentation/widgets/underline_tab_bar.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zorva {

namespace rules = contact_request_rules;
namespace parts = people_screen_parts;

namespace {

// A fixed colour, the same in each theme, unlike the &AppColorsExtension members used elsewhere
// here, which name an entry of the theme's palette.
const QColor kGreen(0x22, 0xC5, 0x5E);

QString text(const QJsonObject& map, const char* key) { return map.value(QLatin1String(key)).toString(); }

// Tells a missing value from an empty one, which text() cannot: text() gives the empty text for
// both. The rows use this to leave out a subtitle or a tap handler.
std::optional<QString> optionalText(const QJsonObject& map, const char* key)
{
    const QJsonValue v = map.value(QLatin1String(key));
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

}  // namespace

// The shown copies start as the holders' present states, so an error or a new conversation that is
// already there when the screen opens is not taken for a change by onState().
ContactRequestsScreen::ContactRequestsScreen(MessengerBloc& bloc, ContactRequestsBloc& requests, int initialTab,
                                             Services services, QWidget* parent)
    : QWidget(parent), bloc_(bloc), requests_(requests), services_(std::move(services)), shown_(bloc.state()),
      shownRequests_(requests.state())
{
    setObjectName(QStringLiteral("ContactRequestsScreen"));
    QVBoxLayout* col = parts::screenColumn(this, title_);
    QWidget* column = col->parentWidget();
    tabs_ = new UnderlineTabBar(column);
    tabs_->setObjectName(QStringLiteral("requestTabs"));
    // The tabs start without text and retranslate() names them by the Tab values. Their number and
    // order must match that enum and the order in which the pages are added below.
    for (int i = 0; i < 3; ++i)
        tabs_->addTab(QString());
    col->addWidget(tabs_);

    pages_ = new QStackedWidget(column);
    col->addWidget(pages_, 1);

    // Search.
    auto* searchPage = new QWidget(pages_);
    auto* searchCol = new QVBoxLayout(searchPage);
    searchCol->setContentsMargins(0, parts::kPagePadding, 0, 0);
    searchCol->setSpacing(8);
    auto* suffix = new QWidget(searchPage);
    auto* suffixRow = new QHBoxLayout(suffix);
    suffixRow->setContentsMargins(0, 0, 0, 0);
    go_ = parts::iconButton(parts::icons::arrowForward, suffix);
    go_->setObjectName(QStringLiteral("goButton"));
    goSpinner_ = new ProgressSpinner(18, suffix);
    goSpinner_->hide();
    suffixRow->addWidget(go_);
    suffixRow->addWidget(goSpinner_);
    // The decoration callback is kept by the field and may run later, so it holds the suffix
    // through a QPointer, which turns null if the widget is deleted first.
    QPointer<QWidget> suffixHolder = suffix;
    search_ = new AppTextField(
        [suffixHolder](const QWidget* w) {
            InputDecoration d = InputDecoration::fromTheme(themeOf(w));
            d.icon = parts::icons::search;
            d.suffix = suffixHolder;
            return d;
        },
        searchPage);
    search_->setObjectName(QStringLiteral("requestSearch"));
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(parts::kPagePadding, 0, parts::kPagePadding, 0);
    fieldRow->addWidget(search_);
    searchCol->addLayout(fieldRow);
    results_ = parts::listPage(searchPage, resultsMessage_, resultsList_);
    searchCol->addWidget(results_, 1);
    pages_->addWidget(searchPage);
    // The button ignores clicks while its spinner phase lasts; the return key below has no such
    // guard and searches each time.
    connect(go_, &QToolButton::clicked, this, [this] {
        if (!searching_)
            doSearch();
    });
    connect(search_->edit(), &QLineEdit::returnPressed, this, [this] { doSearch(); });

    // Incoming and sent.
    incoming_ = parts::listPage(pages_, incomingMessage_, incomingList_);
    pages_->addWidget(incoming_);
    sent_ = parts::listPage(pages_, sentMessage_, sentList_);
    pages_->addWidget(sent_);

    // Tab and page share one index, so a click on a tab needs no handler of its own.
    connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);
    setCurrentTab(initialTab);

    retranslate();
    connect(&bloc_, &BlocBase::stateChanged, this, [this] { onState(); });
    connect(&requests_, &BlocBase::stateChanged, this, [this] { onState(); });
    if (services_.contacts)
        connect(services_.contacts, &ContactDirectory::changed, this, [this] { rebuildResults(); });
    if (services_.clock) {
        // Cooldowns run out while the screen is open.
        minuteTimer_ = services_.clock->startTimer(std::chrono::minutes(1), true, [this] { rebuildResults(); });
    }
    // Asked for only after the signals are connected, so that the answers reach onState() and fill
    // the lists.
    requests_.add(LoadContactRequests{});
    requests_.add(LoadSentContactRequests{});
}

// Defined here and not in the header because the unique_ptr members need the full ClockTimer type
// to delete it, and the header only declares that class.
ContactRequestsScreen::~ContactRequestsScreen() = default;

int ContactRequestsScreen::currentTab() const { return tabs_->currentIndex(); }

void ContactRequestsScreen::setCurrentTab(int tab)
{
    // An index out of range is pulled to the nearest tab: 5 opens Sent, -1 opens Search.
    tabs_->setCurrentIndex(std::clamp(tab, 0, 2));
    // The tab bar emits currentChanged only when its index really changes, so the page is also set
    // directly for the case where the tab was current already.
    pages_->setCurrentIndex(tabs_->currentIndex());
}

QString ContactRequestsScreen::resultsMessage() const
{
    // Compared by widget because the results area can also show a spinner, and then the label may
    // still hold an old text that is not on view.
    return results_->currentWidget() == resultsMessage_->parentWidget() ? resultsMessage_->text() : QString();
}
QString ContactRequestsScreen::incomingMessage() const
{
    // In the list pages index 0 is the message and index 1 the rows; the rebuild methods switch
    // between them.
    return incoming_->currentIndex() == 0 ? incomingMessage_->text() : QString();
}
QString ContactRequestsScreen::sentMessage() const
{
    return sent_->currentIndex() == 0 ? sentMessage_->text() : QString();
}
QList<PersonRow*> ContactRequestsScreen::resultRows() const { return parts::rowsOf(resultsList_); }
QList<PersonRow*> ContactRequestsScreen::incomingRows() const { return parts::rowsOf(incomingList_); }
QList<PersonRow*> ContactRequestsScreen::sentRows() const { return parts::rowsOf(sentList_); }

void ContactRequestsScreen::retranslate()
{
    // Without localizations nothing is filled in, so the lists stay as they are until a later call
    // finds them.
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!l10n)
        return;
    title_->setText(l10n->contactRequestsContactsLabel());
    tabs_->setTabText(SearchTab, l10n->contactRequestsSearch());
    tabs_->setTabText(IncomingTab, l10n->contactRequestsIncoming());
    tabs_->setTabText(SentTab, l10n->contactRequestsSent());
    parts::recolorIcon(go_, AppColors::of(this).primary);
    tabs_->update();
    // A search box shows its hint whenever it is empty, focused or not.
    search_->edit()->setPlaceholderText(l10n->contactRequestsSearchHint());
    search_->setDecoration(search_->decoration());
    rebuildResults();
    rebuildIncoming();
    rebuildSent();
}

void ContactRequestsScreen::changeEvent(QEvent* event)
{
    // Colours are part of what retranslate() sets; a theme switch replaces the palette.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
    QWidget::changeEvent(event);
}

void ContactRequestsScreen::doSearch()
{
    // Blanks around the text are dropped first, so that a leading "@" is really the first
    // character when searchQueryOf() looks for it. A field of blanks only sends nothing.
    const QString trimmed = search_->text().trimmed();
    if (trimmed.isEmpty())
        return;
    searching_ = true;
    updateGoButton();
    bloc_.add(SearchUsers{rules::searchQueryOf(trimmed)});
    // A short query may leave the state as it was; the area still follows the new text.
    rebuildResults();
    if (!services_.clock)
        return;
    // The flag follows the timer, not the search.
    searchingTimer_ = services_.clock->startTimer(kSearchingFor, false, [this] {
        searching_ = false;
        updateGoButton();
    });
}

void ContactRequestsScreen::updateGoButton()
{
    go_->setVisible(!searching_);
    goSpinner_->setVisible(searching_);
}

void ContactRequestsScreen::onState()
{
    // The old states are copied before being overwritten, since each decision below depends on
    // what changed between the two.
    const MessengerState previous = shown_;
    const ContactRequestsState previousRequests = shownRequests_;
    shown_ = bloc_.state();
    shownRequests_ = requests_.state();
    const MessengerState& now = shown_;
    const ContactRequestsState& nowRequests = shownRequests_;
    // The sent requests feed two places: the Sent tab and, through the cooldown, the button and
    // subtitle of each found user. A change must therefore rebuild both.
    const bool sentChanged = nowRequests.sentContactRequests != previousRequests.sentContactRequests;
    if (now.searchResults != previous.searchResults || now.isLoading != previous.isLoading || sentChanged)
        rebuildResults();
    if (nowRequests.contactRequests != previousRequests.contactRequests)
        rebuildIncoming();
    if (sentChanged)
        rebuildSent();
    // Called before the tab check below, because a chat may also be opened from the Incoming tab
    // by accepting a request.
    openNewChat(previous, previousRequests);

    // A search fails in the messenger, a request in its own holder: the newer failure is shown.
    const bool requestFailed = nowRequests.error && nowRequests.error != previousRequests.error;
    // If the request holder goes from no error to "A" while the messenger still holds "B", "A" is
    // shown. Without a new request error the messenger's is taken.
    const std::optional<QString> error = requestFailed ? nowRequests.error : now.error;
    const bool react = nowRequests.contactRequestSent != previousRequests.contactRequestSent || requestFailed
        || (now.error && now.error != previous.error);
    // The bars belong to the Search tab; on the other tabs the lists have been rebuilt by now, but
    // no message appears.
    if (!react || currentTab() != SearchTab)
        return;
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (nowRequests.contactRequestSent) {
        TransientBar::show(this, l10n ? l10n->contactRequestSent() : QString(), &AppColorsExtension::primary,
                           services_.clock);
        // Fetches the sent list again, so that the new request appears there and its cooldown
        // replaces the send button in the results.
        requests_.add(LoadSentContactRequests{});
    }
    if (error)
        TransientBar::show(this, localizedErrorMessage(this, *error), &AppColorsExtension::error, services_.clock);
}

void ContactRequestsScreen::openNewChat(const MessengerState& previous, const ContactRequestsState& previousRequests)
{
    // The chat asked for from a contact's row (or a request the server refused because the two are
    // contacts), or the one an accepted request made. Only the screen in view follows it.
    std::optional<QString> chat;
    // Only a change to another id counts. Further states that carry the same id would otherwise
    // push the chat page again and again. The messenger's chat is looked at first, the request
    // holder's only if there is none.
    if (shown_.newConversationId && shown_.newConversationId != previous.newConversationId) {
        chat = shown_.newConversationId;
        // A hidden screen leaves the id in place, so that it does not take it away from whoever is
        // in view.
        if (isVisible())
            bloc_.add(ClearNewConversation{});
    } else if (shownRequests_.newConversationId
               && shownRequests_.newConversationId != previousRequests.newConversationId) {
        chat = shownRequests_.newConversationId;
    }
    Navigator* navigator = Navigator::of(this);
    // The id is escaped to stay a single path segment, even if it holds a character such as "/".
    if (chat && isVisible() && navigator)
        navigator->push(QStringLiteral("/dashboard/messenger/") + escapePathSegment(*chat));
}

void ContactRequestsScreen::rebuildResults()
{
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!l10n)
        return;
    const MessengerState& s = shown_;
    // Old rows go first in each case, so neither the spinner nor a message leaves stale rows in
    // the list behind it.
    parts::clearRows(resultsList_);
    // The spinner is only for a first load: when earlier results are still there, their rows stay
    // on view while the next search runs.
    if (s.isLoading && s.searchResults.empty()) {
        parts::showSpinner(results_);
        return;
    }
    if (s.searchResults.empty()) {
        // The field's raw text is counted, with blanks and "@": "a" has size 1 and gets the help
        // text, "@a" has size 2 and gets the no-users text.
        resultsMessage_->setText(search_->text().size() < 2 ? l10n->contactRequestsSearchHelp()
                                                            : l10n->contactRequestsNoUsers());
        results_->setCurrentIndex(0);
        return;
    }
    // Read once for the whole list, so each row's button and its remaining time are judged at the
    // same moment.
    const Instant now = services_.clock ? services_.clock->now() : Instant();
    for (int i = 0; i < int(s.searchResults.size()); ++i) {
        const UserSearchEntity& user = s.searchResults[std::size_t(i)];
        const QString name = rules::displayName(user);
        auto* row = new PersonRow;
        row->setAvatar(name);
        row->setTitle(name);
        const std::optional<QJsonObject> open = rules::openRequestTo(shownRequests_.sentContactRequests, user.id);
        const bool allowed = rules::sendAllowed(open, now);
        // An open request past its cooldown reads as sent yet may be repeated; one still cooling
        // down shows the time left. Without an open request the subtitle helps to recognise the
        // user, by name and e-mail.
        if (open && allowed)
            row->setSubtitle(l10n->contactRequestsSent(), &AppColorsExtension::primary);
        else if (open)
            row->setSubtitle(rules::cooldownText(rules::nextAllowedAt(*open), now, *l10n));
        else if (user.username)
            row->setSubtitle(QLatin1Char('@') + *user.username + QLatin1Char('\n') + user.email);
        else
            row->setSubtitle(user.email);
        // Being a contact comes before the cooldown: such a user gets the chat button even if a
        // request to them is still open.
        if (rules::isContact(services_.contacts, bloc_.conversations(), user.id)) {
            auto* chat = new RoundIconButton(parts::icons::chatBubble, &AppColorsExtension::primary, 36, 0.12);
            chat->setObjectName(QStringLiteral("openChat"));
            chat->setToolTip(l10n->contactsMessage());
            // Copied because `user` refers into shown_, which the next state replaces while the
            // handler may still be connected.
            const QString userId = user.id;
            connect(chat, &QAbstractButton::clicked, this,
                    [this, userId] { bloc_.add(StartConversationWith{userId}); });
            row->addTrailing(chat);
        } else if (allowed) {
            auto* send = new RoundIconButton(parts::icons::personAdd, &AppColorsExtension::primary, 36, 0.12);
            send->setObjectName(QStringLiteral("sendRequest"));
            send->setToolTip(l10n->contactRequestsSendTooltip());
            // The index fits shown_.searchResults because onState() rebuilds the rows whenever
            // that list changes; sendRequest() checks the range once more.
            connect(send, &QAbstractButton::clicked, this,
                    [this, i] { startDetached(sendRequest(i), QStringLiteral("[contacts]")); });
            row->addTrailing(send);
        } else {
            auto* wait = new RoundIconButton(parts::icons::hourglassEmpty, &AppColorsExtension::textSecondary, 36, 0);
            wait->setObjectName(QStringLiteral("cooldown"));
            // Only a sign that the user must wait. The minute timer rebuilds the rows, which puts
            // the send button here once three hours are over.
            wait->setEnabled(false);
            row->addTrailing(wait);
        }
        const QString userId = user.id;
        row->setTapHandler([this, userId] { openProfile(userId); });
        parts::appendRow(resultsList_, row);
    }
    results_->setCurrentIndex(1);
}

void ContactRequestsScreen::openProfile(const QString& userId)
{
    if (Navigator* navigator = Navigator::of(this))
        navigator->push(QStringLiteral("/dashboard/user/") + escapePathSegment(userId));
}

QCoro::Task<> ContactRequestsScreen::sendRequest(int index)
{
    if (index < 0 || index >= int(shown_.searchResults.size()))
        co_return;
    // A copy, not a reference: while the sheet is open a new search may replace the results, and
    // the confirmed request must still go to the user who was named.
    const UserSearchEntity user = shown_.searchResults[std::size_t(index)];
    // The screen can be closed while the sheet waits. After co_await the members may be used only
    // if this pointer is still set.
    QPointer<ContactRequestsScreen> self(this);
    const bool confirmed = co_await ContactRequestSheet::ask(this, rules::displayName(user));
    if (!self || !confirmed)
        co_return;
    requests_.add(SendContactRequest{user.id});
}

void ContactRequestsScreen::rebuildIncoming()
{
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!l10n)
        return;
    parts::clearRows(incomingList_);
    if (shownRequests_.contactRequests.isEmpty()) {
        incomingMessage_->setText(l10n->contactRequestsNoIncoming());
        incoming_->setCurrentIndex(0);
        return;
    }
    // Incoming requests are labelled by who sent them, so the rules read the "sender..." keys;
    // rebuildSent() uses "receiver" in the same way.
    const QString side = QStringLiteral("sender");
    for (const QJsonObject& request : shownRequests_.contactRequests) {
        auto* row = new PersonRow;
        row->setAvatar(rules::requestAvatarLabel(request, side));
        row->setTitle(rules::requestTitle(request, side));
        if (const auto username = optionalText(request, "senderUsername"))
            row->setSubtitle(QLatin1Char('@') + *username, &AppColorsExtension::textSecondary, 12);
        // Each button carries its request's id by value, so it acts on that request even if the
        // list's order has changed since. The row itself goes only when a new state arrives.
        const QString id = text(request, "id");
        auto* decline = new RoundIconButton(parts::icons::close, &AppColorsExtension::error, 36, 0.15);
        decline->setObjectName(QStringLiteral("decline"));
        connect(decline, &QAbstractButton::clicked, this, [this, id] { requests_.add(RejectContactRequest{id}); });
        auto* accept = new RoundIconButton(parts::icons::check, kGreen, 36, 0.15);
        accept->setObjectName(QStringLiteral("accept"));
        connect(accept, &QAbstractButton::clicked, this, [this, id] { requests_.add(AcceptContactRequest{id}); });
        row->addTrailing(decline);
        row->addTrailing(accept);
        // A request that does not name its sender still gets its buttons, but a tap on the row
        // opens no profile.
        if (const auto sender = optionalText(request, "senderId")) {
            const QString userId = *sender;
            row->setTapHandler([this, userId] { openProfile(userId); });
        }
        parts::appendRow(incomingList_, row);
    }
    incoming_->setCurrentIndex(1);
}

void ContactRequestsScreen::rebuildSent()
{
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!l10n)
        return;
    parts::clearRows(sentList_);
    if (shownRequests_.sentContactRequests.isEmpty()) {
        sentMessage_->setText(l10n->contactRequestsNoSent());
        sent_->setCurrentIndex(0);
        return;
    }
    const QString side = QStringLiteral("receiver");
    for (const QJsonObject& request : shownRequests_.sentContactRequests) {
        auto* row = new PersonRow;
        row->setAvatar(rules::requestAvatarLabel(request, side));
        row->setTitle(rules::requestTitle(request, side));
        const QString status = rules::statusOf(request);
        // The defaults serve an unknown status: its raw text is shown in the secondary colour. A
        // missing status does not land here, since statusOf() turns it into "PENDING".
        QString label = status;
        ThemedColor color = &AppColorsExtension::textSecondary;
        if (status == QLatin1String("PENDING")) {
            label = l10n->contactRequestStatusPending();
        } else if (status == QLatin1String("ACCEPTED")) {
            label = l10n->contactRequestStatusAccepted();
            color = kGreen;
        } else if (status == QLatin1String("REJECTED")) {
            label = l10n->contactRequestStatusRejected();
            color = &AppColorsExtension::error;
        }
        // The subtitle and the badge take the same label and colour, so the two cannot contradict
        // each other.
        row->setSubtitle(label, color, 12);
        auto* badge = new StatusBadge(label, color);
        badge->setObjectName(QStringLiteral("statusBadge"));
        row->addTrailing(badge);
        if (const auto receiver = optionalText(request, "receiverId")) {
            const QString userId = *receiver;
            row->setTapHandler([this, userId] { openProfile(userId); });
        }
        parts::appendRow(sentList_, row);
    }
    sent_->setCurrentIndex(1);
}

}  // namespace zorva
