#pragma once

#include "app/features/conversations/presentation/screens/conversations/conversation_list_logic.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_list_model.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_services.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <memory>

class QAbstractButton;
class QListView;
class QStackedLayout;
class QVariantAnimation;

namespace zorva {

class ClockTimer;
class ConversationTileDelegate;
class ConversationsHeader;
class ConversationSwipeController;
class FilterChipsRow;
class EmptyStateView;
class SavedPinnedTile;

// The messenger home's content: one scrolling list of contact requests, fixed entries and
// conversations (pinned first) and the message-search results, under the filter chips that scroll
// with it and the header (app bar and search field) that floats over it: scrolling down pushes the
// header away, and any scroll back brings it in again, snapping fully in or out; and the
// new-chat button. It owns the pinned and archived sets ("messenger_prefs"), the
// search text and the filter; everything else comes from MessengerBloc. Asynchronous steps end
// quietly when the view is gone. UI thread only.
class ConversationsView : public QWidget {
    Q_OBJECT
public:
    enum class Form { Loading, List, Empty };
    static constexpr std::chrono::milliseconds kSearchDebounce{500};

    explicit ConversationsView(ConversationsServices services, QWidget* parent = nullptr);
    ~ConversationsView() override;

    // Read-outs for tests and the screen.
    Form form() const { return form_; }
    FilterTab filter() const { return filter_; }
    const QString& searchQuery() const { return searchQuery_; }
    const QStringList& pinnedIds() const { return pinnedIds_; }
    const QStringList& archivedIds() const { return archivedIds_; }
    const QList<QJsonObject>& messageResults() const { return messageResults_; }
    bool searchingMessages() const { return searchingMessages_; }
    bool prefsLoaded() const { return prefsLoaded_; }
    ConversationListModel& model() const { return *model_; }
    QListView* listView() const { return list_; }
    ConversationsHeader* header() const { return header_; }
    FilterChipsRow* chipsRow() const { return chips_; }
    // How far the floating header is pushed up out of view (0: fully shown).
    int headerHiddenBy() const;
    ConversationTileDelegate* delegate() const { return delegate_; }
    QAbstractButton* newChatButton() const { return fab_; }
    const ConversationsServices& services() const { return services_; }

    void setFilter(FilterTab tab);
    void setSearchText(const QString& text);
    void togglePin(const QString& conversationId);
    void toggleArchive(const QString& conversationId);
    // What a tap on a row does.
    void activateRow(int row);
    // The actions sheet of a conversation row.
    void showConversationActions(const QString& conversationId);
    void confirmDeleteChat(const QString& conversationId);
    void showNewChatSheet();
    void showCreateChannel();
    void openArchive();

    // Rebuilds the list now (normally done when the conversations or what the list shows of the
    // state change).
    void rebuild();
    // The contact requests the view shows: the requests' holder's, none without one.
    QList<QJsonObject> shownContactRequests() const;

signals:
    // A page of its own over the home (the archive, a topic list).
    void pageRequested(QWidget* page);
    // The page on top asks to leave.
    void pageClosed();
    // A group with topics was tapped: its topic list opens as a page of its own.
    void topicsRequested(const QString& conversationId, const QString& title);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> loadPrefs();
    void savePrefs();
    void searchMessagesDebounced(const QString& query);
    QCoro::Task<> searchMessages(QString query);
    enum class Bot { Analyst, Informer };
    QCoro::Task<> openBotConversation(Bot bot);
    QCoro::Task<> createChannel(QString name, QString description);
    void openConversation(const ConversationEntity& c);
    void openChat(const QString& conversationId);
    // A message-search hit opens its chat at the message.
    void openSearchHit(const QJsonObject& hit);
    void retranslate();
    void placeFab();
    void onListScrolled(int value);
    void snapHeader(bool show);
    void layoutOverlays();
    // The pulse runs while the list can be seen: shown, in a window that is not minimised (a chat
    // or a page over the home hides it).
    void updatePulseRunning();
    // Moves the pulse to the strength of the present moment; repaints the pulsing pills in view
    // when it changed.
    void stepPulse();
    void updatePulse();
    const ConversationEntity* conversationById(const QString& id) const;
    // Rebuilds when the state changed in a field the list shows; other changes cost nothing.
    void onStateChanged();
    // One conversation of the store changed in place: its row repaints, unless the change moves
    // rows (a filter or the order), which rebuilds. With `inPlace`, several conversations changed
    // without moving in the store: the rows are filtered anew, and repainted when they are the same.
    void refresh(std::optional<ConversationListModel::ConversationChange> changed, bool inPlace = false);

    ConversationsServices services_;
    SheetHost sheets_;

    QString searchQuery_;
    QList<QJsonObject> messageResults_;
    bool searchingMessages_ = false;
    FilterTab filter_ = FilterTab::all;
    QStringList pinnedIds_;
    QStringList archivedIds_;
    QSet<QString> pinnedSet_;
    QSet<QString> archivedSet_;
    bool prefsLoaded_ = false;
    std::unique_ptr<ClockTimer> searchDebounce_;
    std::uint64_t searchGeneration_ = 0;
    Form form_ = Form::Loading;
    // The fields of the state the list was last built from.
    QList<QJsonObject> shownRequests_;
    bool shownLoading_ = false;
    std::optional<QString> shownUserId_;

    // The list's column (of at most the readable width) and what floats over it.
    QWidget* body_;
    ConversationsHeader* header_;
    FilterChipsRow* chips_;
    QVariantAnimation* headerSnap_;
    double headerHide_ = 0;  // where the snap wants the header: 0 shown .. its height hidden
    int lastScroll_ = 0;
    bool rebuilding_ = false;
    // Once shown, a hidden view (covered by a chat, say) leaves its rows as they are and rebuilds
    // when shown again, so a stream of changes costs it nothing meanwhile.
    bool shownOnce_ = false;
    bool staleWhileHidden_ = false;
    // Changes of the list were missed (the view was hidden): the rows are filtered anew.
    bool staleRows_ = false;
    UnreadTally unreadTally_;
    QStackedLayout* stack_;
    QWidget* loading_;
    QListView* list_;
    EmptyStateView* empty_ = nullptr;
    QWidget* emptyHost_;
    ConversationListModel* model_;
    ConversationTileDelegate* delegate_;
    ConversationSwipeController* swipe_;
    SavedPinnedTile* saved_;
    QAbstractButton* fab_;
    std::unique_ptr<ClockTimer> pulseTimer_;
    int pulseStep_ = -1;
    // When the pulse last started (shown again, new unread messages): it rests a while later.
    std::int64_t pulseSinceMs_ = 0;
    bool pulseResting_ = false;
    int shownUnread_ = -1;
    // The window whose minimising stops the pulse.
    QPointer<QWidget> watchedWindow_;
};

}  // namespace zorva
