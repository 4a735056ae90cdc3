#pragma once

#include "app/features/contacts/domain/contact_requests_bloc.h"
#include "app/features/messenger/domain/messenger_state.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace zorva {

class AppTextField;
class Clock;
class ContactDirectory;
class ClockTimer;
class MessengerBloc;
class PersonRow;

// "/dashboard/messenger/search": finds users by name, user name, e-mail or phone as the user types
// (300 ms after the last key) and sends one of them a contact request; a user who is a contact
// already opens the chat instead. When the messenger reports a new direct conversation (the two
// were contacts already, or a request existed) the screen gives way to that chat.
class UserSearchScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDebounce{300};

    struct Services {
        Clock* clock = nullptr;
        // Who is a contact; without it every found user is offered a request.
        ContactDirectory* contacts = nullptr;
    };

    UserSearchScreen(MessengerBloc& bloc, ContactRequestsBloc& requests, Services services, QWidget* parent = nullptr);
    ~UserSearchScreen() override;

    AppTextField* searchField() const { return search_; }
    QList<PersonRow*> resultRows() const;
    // The text the result area shows instead of rows; empty otherwise.
    QString resultsMessage() const;
    bool isShowingSpinner() const;
    QCoro::Task<> requestContact(int index);
    // What a tap on result `index` does: the chat with a contact, else the request's confirmation.
    void activateResult(int index);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    void onState();
    void rebuildResults();

    MessengerBloc& bloc_;
    ContactRequestsBloc& requests_;
    Services services_;
    MessengerState shown_;
    ContactRequestsState shownRequests_;
    QLabel* title_;
    AppTextField* search_;
    QLabel* helper_;
    QStackedWidget* results_;
    QLabel* resultsMessage_;
    QVBoxLayout* resultsList_;
    std::unique_ptr<ClockTimer> debounce_;
    // The query this screen last sent; empty until the first search.
    QString searched_;
};

}  // namespace zorva
