#pragma once

#include "app/features/call_history/data/call_history_remote_data_source.h"
#include "app/features/call_history/domain/call_entry.h"
#include "app/features/call_history/presentation/call_history_services.h"
#include "app/features/mesh/domain/mesh_call_history_entry.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QListView;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace zorva {

class BottomSheet;
class CallCardDelegate;
class CallHistoryListModel;
class CallHistoryPages;
class ClockTimer;
class MeshCallHistoryWatch;
class ProgressSpinner;
class PullToRefresh;

// The call history at "/dashboard/call-history": the app bar with the balance and the contacts,
// the group-call banner, the personal room, creating a meeting, the entries to the meeting
// summaries and recordings, and every call at once: the server's last page (shown from the offline
// copy before the first frame, then refreshed) merged with the mesh calls of this device, newest
// first. A card opens the call's details, the AI twin's transcript or the chat with a mesh peer;
// its call-again button calls back.
class CallHistoryScreen : public QWidget {
    Q_OBJECT
public:
    // What the history part shows.
    enum class ListState { Loading, Failed, Empty, Filled };

    explicit CallHistoryScreen(CallHistoryServices services, QWidget* parent = nullptr);
    ~CallHistoryScreen() override;

    ListState listState() const;
    CallHistoryListModel* model() const { return model_; }
    QListView* listView() const { return list_; }
    CallHistoryPages* pages() const { return pages_; }
    const std::optional<MeetingRoom>& personalRoom() const { return room_; }
    bool roomLoaded() const { return roomLoaded_; }
    bool isCallBackRunning() const { return callBackRunning_; }
    bool isTemporaryRoomRunning() const { return tempRoomRunning_; }

    // The refresh of the history (also what Retry runs) and of the personal room.
    QCoro::Task<> refreshHistory();
    // The refresh after a call ended: one at a time, and once more when another call ended
    // while it ran.
    QCoro::Task<> refreshAfterCallEnd();
    QCoro::Task<> refreshPersonalRoom();
    // The next older page of the history, appended below the rows; nothing while one is on its way
    // or once a page came back short. Runs by itself when the list is scrolled near its end.
    QCoro::Task<> loadOlderHistory();
    bool hasOlderHistory() const { return morePages_; }
    // Pull to refresh: both refreshes, the indicator until both have ended.
    QCoro::Task<> pullToRefresh();
    // What a tap on a card does, and its call-again button.
    void tap(const CallEntry& row);
    QCoro::Task<> callBack(CallEntry row);
    QCoro::Task<> createTemporaryRoom();
    // The AI twin's transcript of a row, in a sheet.
    BottomSheet* showTranscriptSheet(const CallEntry& row);
    // The temporary room's sheet.
    BottomSheet* showTemporaryRoomSheet(const MeetingRoom& room);
    void openMeetingSummaries();
    void openMeetingRecordings();
    void openCallDetail(const QString& id);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildHistoryPage();
    void hydrateFromCache();
    void setMeshEntries(const QList<MeshCallHistoryEntry>& entries);
    void recomputeMerged();
    void retranslate();
    void renderHistory();
    void renderRoom();
    void fitList();
    void loadOlderWhenNearTheEnd();
    void showBar(const QString& text, bool error, std::chrono::milliseconds duration = std::chrono::milliseconds(4000));
    void showError(const std::exception_ptr& failure);
    void copyLink(const QString& link);
    void push(const QString& location);
    QWidget* actionButtons(const QString& link, const QString& code, QWidget* parent, bool inSheet);

    CallHistoryServices services_;
    CallHistoryPages* pages_;
    QWidget* historyPage_ = nullptr;
    QLabel* title_ = nullptr;
    QToolButton* contacts_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    PullToRefresh* pull_ = nullptr;
    QWidget* roomHolder_ = nullptr;
    QVBoxLayout* roomLayout_ = nullptr;
    QWidget* createMeeting_ = nullptr;
    QLabel* createMeetingLabel_ = nullptr;
    QStackedWidget* createMeetingIcon_ = nullptr;
    QLabel* summariesLabel_ = nullptr;
    QLabel* recordingsLabel_ = nullptr;
    QLabel* sectionLabel_ = nullptr;
    QWidget* stateHolder_ = nullptr;
    QVBoxLayout* stateLayout_ = nullptr;
    QListView* list_ = nullptr;
    CallHistoryListModel* model_;
    CallCardDelegate* delegate_ = nullptr;
    std::unique_ptr<MeshCallHistoryWatch> watch_;
    std::unique_ptr<ClockTimer> shareTimer_;

    QList<CallEntry> serverRows_;
    QList<MeshCallHistoryEntry> meshEntries_;
    std::optional<QList<CallEntry>> merged_;
    // Server rows are known once the offline copy was read or a refresh succeeded.
    bool serverKnown_ = false;
    bool loadFailed_ = false;
    // Paging of older calls: the next page to ask for, whether the server may have more, and
    // whether a page is on its way. A refresh of the first page starts the paging again.
    int nextPage_ = 1;
    bool morePages_ = false;
    bool loadingOlder_ = false;
    int pagingRun_ = 0;
    bool endRefreshRunning_ = false;
    bool endRefreshAgain_ = false;
    std::optional<MeetingRoom> room_;
    bool roomLoaded_ = false;
    bool callBackRunning_ = false;
    bool tempRoomRunning_ = false;
    std::optional<ListState> shownState_;
};

}  // namespace zorva
