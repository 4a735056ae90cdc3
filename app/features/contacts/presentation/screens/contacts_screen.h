#pragma once

#include "app/features/contacts/domain/contact_item_entity.h"
#include "app/features/contacts/presentation/widgets/contact_tile_delegate.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QListView;
class QStackedWidget;
class QToolButton;
class QLabel;

namespace zorva {

class AppTextField;
class Clock;
class ClockTimer;
class ContactsListModel;
class ContactsWatch;
class EmptyStateView;
class ImageCache;
class IContactsRepository;
class ProgressSpinner;
class PullToRefresh;

// The contacts list at "/dashboard/contacts": the rows of the offline contacts box as they change
// (incoming requests, contacts, the user's own pending requests), filtered by a search text, with
// the actions of each row. Opening, pulling down at the top of the list and coming back from a
// screen it opened refresh the box from the server.
class ContactsScreen : public QWidget {
    Q_OBJECT
public:
    struct Services {
        IContactsRepository* repository = nullptr;
        Clock* clock = nullptr;
        // Creates the call room of a conversation (POST "/voice/rooms"); the room name.
        std::function<QCoro::Task<QString>(QString conversationId)> createRoom;
        // Invites the other side of the conversation into the room, without waiting.
        std::function<void(QString conversationId, QString roomName)> sendCallInvite;
        // Call lines held right now.
        std::function<int()> heldCallLines;
        ContactTileDelegate::Services tile;
        // Avatar pictures; rows show initials without it.
        ImageCache* images = nullptr;
        // Gentle and firmer taps of the device, where it has them.
        std::function<void()> lightHaptic;
        std::function<void()> mediumHaptic;
    };

    static constexpr int kMaxCallLines = 3;

    explicit ContactsScreen(Services services, QWidget* parent = nullptr);
    ~ContactsScreen() override;

    ContactsListModel* model() const { return model_; }
    QListView* listView() const { return list_; }
    AppTextField* searchField() const { return search_; }
    bool isLoading() const { return loading_; }
    bool isRefreshing() const;
    QWidget* emptyState() const;

    // What a row's control does (also what a click on it runs).
    void trigger(ContactTileAction action, const ContactItemEntity& item);
    // Runs the refresh and waits for it, with the indicator at the top of the list.
    QCoro::Task<> load();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void showList(const QList<ContactItemEntity>& items);
    void updateBody();
    void refreshInBackground();
    void pushThenRefresh(const QString& location);
    void showError(const QString& key);
    QCoro::Task<> answerRequest(ContactItemEntity item, bool accept);
    // Awaits one server step; a failure shows as an error bar. The step's value, or none after a
    // failure or when the screen went away meanwhile.
    template <typename T> QCoro::Task<std::optional<T>> serverStep(QCoro::Task<T> step);
    QCoro::Task<> resendRequest(ContactItemEntity item);
    QCoro::Task<> openChat(ContactItemEntity item);
    QCoro::Task<> startCall(ContactItemEntity item);

    Services services_;
    ContactsListModel* model_;
    ContactTileDelegate* delegate_;
    QLabel* title_;
    QToolButton* findPeople_;
    AppTextField* search_;
    QToolButton* clear_;
    PullToRefresh* pull_;
    QStackedWidget* body_;
    ProgressSpinner* spinner_;
    QListView* list_;
    QWidget* emptyHolder_;
    EmptyStateView* empty_ = nullptr;
    bool emptyForQuery_ = false;
    std::unique_ptr<ContactsWatch> watch_;
    std::unique_ptr<ClockTimer> minuteTimer_;
    bool loading_ = true;
};

}  // namespace zorva
