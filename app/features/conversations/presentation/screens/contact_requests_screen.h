#pragma once

#include "app/features/contacts/domain/contact_requests_bloc.h"
#include "app/features/messenger/domain/messenger_state.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;

namespace zorva {

class AppTextField;
class Clock;
class ContactDirectory;
class GlyphToolButton;
class ClockTimer;
class MessengerBloc;
class PersonRow;
class ProgressSpinner;

// "/dashboard/messenger/contacts": find people and answer contact requests, in three tabs. Search
// finds a user by exact nickname or e-mail and sends a request (at most one per user every three
// hours), or opens the chat with a user who is a contact already; Incoming lists requests to the
// user, to accept or decline (an accepted one opens its chat); Sent lists the user's own with their
// status. The search is the messenger's, the lists and every answer belong to the contact-requests
// holder. Any row opens that user's profile.
class ContactRequestsScreen : public QWidget {
    Q_OBJECT
public:
    enum Tab { SearchTab = 0, IncomingTab = 1, SentTab = 2 };
    static constexpr std::chrono::milliseconds kSearchingFor{500};

    struct Services {
        Clock* clock = nullptr;
        // Who is a contact; without it every found user is offered a request.
        ContactDirectory* contacts = nullptr;
    };

    ContactRequestsScreen(MessengerBloc& bloc, ContactRequestsBloc& requests, int initialTab, Services services,
                          QWidget* parent = nullptr);
    ~ContactRequestsScreen() override;

    int currentTab() const;
    void setCurrentTab(int tab);
    AppTextField* searchField() const { return search_; }
    GlyphToolButton* goButton() const { return go_; }
    bool isSearching() const { return searching_; }
    // The text the results area shows instead of rows; empty while rows or the spinner show.
    QString resultsMessage() const;
    QList<PersonRow*> resultRows() const;
    QList<PersonRow*> incomingRows() const;
    QList<PersonRow*> sentRows() const;
    QString incomingMessage() const;
    QString sentMessage() const;

    // Searches the field's text (the go button and the keyboard's submit).
    void doSearch();
    // Opens the confirmation of a request to the user of result `index`.
    QCoro::Task<> sendRequest(int index);

protected:
    void changeEvent(QEvent* event) override;

private:
    // Pushes the user's profile page.
    void openProfile(const QString& userId);
    void retranslate();
    void onState();
    void openNewChat(const MessengerState& previous, const ContactRequestsState& previousRequests);
    void rebuildResults();
    void rebuildIncoming();
    void rebuildSent();
    void updateGoButton();

    MessengerBloc& bloc_;
    ContactRequestsBloc& requests_;
    Services services_;
    MessengerState shown_;
    ContactRequestsState shownRequests_;
    QLabel* title_;
    QTabBar* tabs_;
    QStackedWidget* pages_;
    AppTextField* search_;
    GlyphToolButton* go_;
    ProgressSpinner* goSpinner_;
    QStackedWidget* results_;
    QLabel* resultsMessage_;
    QVBoxLayout* resultsList_;
    QStackedWidget* incoming_;
    QLabel* incomingMessage_;
    QVBoxLayout* incomingList_;
    QStackedWidget* sent_;
    QLabel* sentMessage_;
    QVBoxLayout* sentList_;
    bool searching_ = false;
    std::unique_ptr<ClockTimer> searchingTimer_;
    std::unique_ptr<ClockTimer> minuteTimer_;
};

}  // namespace zorva
