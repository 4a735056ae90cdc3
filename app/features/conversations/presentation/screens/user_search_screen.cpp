/*
 * Lets the user find people by typing and then either opens a chat with the chosen person or sends
 * a contact request after a confirmation. Typed text waits out a debounce, goes to the messenger
 * as a search, and comes back through onState(), which keeps a copy of both holders' states and
 * reacts to the differences. rebuildResults() draws that copy as a message, rows or a spinner. The
 * messenger's results are shared with other screens, so `searched_` remembers the query sent from
 * here and decides whether they may be shown.
 */
#include "app/features/conversations/presentation/screens/user_search_screen.h"

#include "app/core/router/navigator.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/url_escape.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/contacts/domain/contact_directory.h"
#include "app/features/conversations/presentation/screens/contact_request_rules.h"
#include "app/features/conversations/presentation/screens/people_screen_parts.h"
#include "app/features/conversations/presentation/widgets/person_row.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zorva {

namespace rules = contact_request_rules;
namespace parts = people_screen_parts;

namespace {

// The messenger searches only from two characters on; shorter queries clear its results.
bool isSearchable(const QString& query) { return query.size() >= 2; }

}  // namespace

// The copies start from the present states, so an error or a sent flag that was there before this
// screen opened is not announced as new.
UserSearchScreen::UserSearchScreen(MessengerBloc& bloc, ContactRequestsBloc& requests, Services services,
                                   QWidget* parent)
    : QWidget(parent), bloc_(bloc), requests_(requests), services_(std::move(services)), shown_(bloc.state()),
      shownRequests_(requests.state())
{
    setObjectName(QStringLiteral("UserSearchScreen"));
    QVBoxLayout* col = parts::screenColumn(this, title_);
    QWidget* column = col->parentWidget();

    auto* top = new QVBoxLayout;
    top->setContentsMargins(parts::kPagePadding, parts::kPagePadding, parts::kPagePadding, 8);
    top->setSpacing(6);
    search_ = new AppTextField(
        [](const QWidget* w) {
            InputDecoration d = InputDecoration::fromTheme(themeOf(w));
            d.icon = parts::icons::search;
            d.fill = AppColors::of(w).card;
            return d;
        },
        column);
    search_->setObjectName(QStringLiteral("userSearch"));
    top->addWidget(search_);
    helper_ = new QLabel(column);
    helper_->setTextFormat(Qt::PlainText);
    helper_->setFont(AppFonts::inter(12));
    helper_->setForegroundRole(QPalette::PlaceholderText);
    top->addWidget(helper_);
    col->addLayout(top);
    // Also fills in the message label and the row list. The stack shows the message at index 0,
    // the rows at 1 and the spinner at 2; the code below relies on these numbers.
    results_ = parts::listPage(column, resultsMessage_, resultsList_);
    col->addWidget(results_, 1);

    // Shortening "carol" to "c" removes the rows at once, while "caro" keeps the old ones until
    // the wait ends.
    connect(search_->edit(), &QLineEdit::textChanged, this, [this] {
        // A text too short to search never shows the rows of an earlier one, not even while the
        // wait below runs.
        if (!isSearchable(rules::searchQueryOf(search_->text())) && !searched_.isEmpty()) {
            searched_.clear();
            rebuildResults();
        }
        // Without a clock there is no debounce, and typing sends no search.
        if (!services_.clock)
            return;
        // Each key starts the wait again; the text present when it ends is searched, as typed.
        debounce_ = services_.clock->startTimer(kDebounce, false, [this] {
            // Set before the event is added, so that the states it leads to already count as this
            // screen's own search.
            searched_ = rules::searchQueryOf(search_->text());
            bloc_.add(SearchUsers{searched_});
            // A short query may leave the state as it was; the area still follows the new text.
            rebuildResults();
        });
    });

    // Comes after all widgets exist, since it writes to the title, the helper line, the field and
    // the results.
    retranslate();
    connect(&bloc_, &BlocBase::stateChanged, this, [this] { onState(); });
    connect(&requests_, &BlocBase::stateChanged, this, [this] { onState(); });
    if (services_.contacts)
        connect(services_.contacts, &ContactDirectory::changed, this, [this] { rebuildResults(); });
}

UserSearchScreen::~UserSearchScreen() = default;

QList<PersonRow*> UserSearchScreen::resultRows() const { return parts::rowsOf(resultsList_); }

// Gives the text only while the message page is on top; with rows or the spinner showing, the
// label may still hold an older one.
QString UserSearchScreen::resultsMessage() const
{
    return results_->currentIndex() == 0 ? resultsMessage_->text() : QString();
}

bool UserSearchScreen::isShowingSpinner() const { return results_->currentIndex() == 2; }

// Sets every text of the screen, at first and after a language or palette change. Without
// localizations in reach it changes nothing.
void UserSearchScreen::retranslate()
{
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!l10n)
        return;
    title_->setText(l10n->userSearchTitle());
    helper_->setText(l10n->userSearchHelper());
    // A search box shows its hint whenever it is empty, focused or not.
    search_->edit()->setPlaceholderText(l10n->userSearchHint());
    search_->setDecoration(search_->decoration());
    // The rows and the empty message are built from localizations and theme too, so they are made
    // anew.
    rebuildResults();
}

void UserSearchScreen::changeEvent(QEvent* event)
{
    // Colours are part of what retranslate() sets; a theme switch replaces the palette.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
    QWidget::changeEvent(event);
}

void UserSearchScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Typing can start as soon as the screen appears, without a click into the field.
    search_->edit()->setFocus();
}

// Runs for a change in either holder. It works on copies, because the stored states are replaced
// first and the events added below may change the holders again.
void UserSearchScreen::onState()
{
    const MessengerState previous = shown_;
    const ContactRequestsState previousRequests = shownRequests_;
    const MessengerState now = bloc_.state();
    const ContactRequestsState nowRequests = requests_.state();
    shown_ = now;
    shownRequests_ = nowRequests;
    // Rebuilding deletes the rows, so it is kept to changes that alter what they show.
    if (now.searchResults != previous.searchResults || now.isLoading != previous.isLoading)
        rebuildResults();

    const AppLocalizations* l10n = AppLocalizations::of(this);
    // "Request sent" only once the request went through.
    if (nowRequests.contactRequestSent != previousRequests.contactRequestSent && nowRequests.contactRequestSent) {
        // Only the step from not sent to sent gets here; later states that still carry the flag do
        // not repeat the bar. The sent requests are then loaded again to include the new one.
        TransientBar::show(this, l10n ? l10n->contactRequestSent() : QString(), &AppColorsExtension::primary,
                           services_.clock);
        requests_.add(LoadSentContactRequests{});
    }
    // A search or a chat fails in the messenger, a request in its own holder: the newer failure is shown.
    const bool requestFailed = nowRequests.error && nowRequests.error != previousRequests.error;
    // If the messenger still holds an old error when a request fails, the request's error is the
    // one shown. An error equal to the one in the previous state does not count as new.
    const std::optional<QString> error = requestFailed ? nowRequests.error : now.error;
    const bool react = now.newConversationId != previous.newConversationId || requestFailed
        || (now.error && now.error != previous.error);
    if (!react)
        return;
    // Navigation may delete this screen, so `self` is checked before the bar below is shown.
    QPointer<UserSearchScreen> self(this);
    if (now.newConversationId) {
        // Escaping keeps an id with a slash or other special character within one path segment.
        const QString location = QStringLiteral("/dashboard/messenger/") + escapePathSegment(*now.newConversationId);
        // Cleared before leaving. If the id stayed in the state, a later error would lead back
        // into this block and open the chat a second time.
        bloc_.add(ClearNewConversation{});
        if (Navigator* navigator = Navigator::of(this))
            navigator->pushReplacement(location);
    }
    if (self && error)
        TransientBar::show(this, localizedErrorMessage(this, *error), &AppColorsExtension::error, services_.clock);
}

// Empties the list first and then picks one of the three pages, so no row of an earlier result is
// left under a spinner or a message.
void UserSearchScreen::rebuildResults()
{
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!l10n)
        return;
    const MessengerState& s = shown_;
    parts::clearRows(resultsList_);
    // The messenger's results may belong to another screen's search or an older visit: rows show
    // only for a query this screen sent.
    const bool ownSearch = isSearchable(searched_);
    if (s.isLoading && ownSearch) {
        parts::showSpinner(results_);
        return;
    }
    if (s.searchResults.empty() || !ownSearch) {
        // Goes by the text in the field, not by the query: "@x" has two characters and gets the
        // message, "x" gets none.
        resultsMessage_->setText(search_->text().size() >= 2 ? l10n->userSearchNoUsers() : QString());
        results_->setCurrentIndex(0);
        return;
    }
    for (int i = 0; i < int(s.searchResults.size()); ++i) {
        const UserSearchEntity& user = s.searchResults[std::size_t(i)];
        const QString name = rules::displayName(user);
        auto* row = new PersonRow;
        row->setAvatar(name);
        row->setTitle(name);
        QStringList lines;
        if (user.username)
            lines << QLatin1Char('@') + *user.username;
        lines << user.email;
        row->setSubtitle(lines.join(QStringLiteral("  ·  ")), &AppColorsExtension::textSecondary, 12);
        // The handler keeps the index, not the person. That holds because onState() rebuilds the
        // rows whenever the results change, so index and `shown_` stay in step.
        row->setTapHandler([this, i] { activateResult(i); });
        parts::appendRow(resultsList_, row);
    }
    results_->setCurrentIndex(1);
}

// Known contacts go straight to a chat; for others the request runs as a detached task, since it
// has to wait for the user's answer. An index outside the results is ignored.
void UserSearchScreen::activateResult(int index)
{
    if (index < 0 || index >= int(shown_.searchResults.size()))
        return;
    const QString userId = shown_.searchResults[std::size_t(index)].id;
    if (rules::isContact(services_.contacts, bloc_.conversations(), userId))
        bloc_.add(StartConversationWith{userId});
    else
        startDetached(requestContact(index), QStringLiteral("[contacts]"));
}

QCoro::Task<> UserSearchScreen::requestContact(int index)
{
    if (index < 0 || index >= int(shown_.searchResults.size()))
        co_return;
    // A copy, because new results may replace `shown_` while the dialog is open and a reference
    // would then dangle.
    const UserSearchEntity user = shown_.searchResults[std::size_t(index)];
    QPointer<UserSearchScreen> self(this);
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!l10n)
        co_return;
    ConfirmationDialog::Spec spec;
    spec.title = l10n->contactRequestTitle();
    spec.message = l10n->contactRequestConfirm(rules::displayName(user));
    spec.confirmLabel = l10n->contactRequestSend();
    spec.cancelLabel = l10n->cancel();
    const bool confirmed = co_await ConfirmationDialog::ask(this, spec);
    // The screen may have been closed while the dialog was waiting. `self` is tested first, as
    // nothing of this object may be touched once it is gone.
    if (!self || !confirmed)
        co_return;
    // Reports nothing itself: onState() shows success or failure when the holder's state changes.
    requests_.add(SendContactRequest{user.id});
}

}  // namespace zorva
