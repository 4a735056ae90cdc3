#pragma once

#include "app/core/utils/private_temp_files.h"
#include "app/core/voice/voice_audio_io.h"
#include "app/core/voice/voice_session_owner.h"
#include "app/features/calendar/domain/calendar_event_entity.h"
#include "app/features/calendar/domain/calendar_events_stream.h"
#include "app/features/calendar/domain/calendar_room_link.h"
#include "app/features/calendar/presentation/calendar_format.h"

#include <QCoroTask>
#include <QDate>
#include <QJsonObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QFrame;
class QLabel;
class QListView;
class QStackedWidget;
class QVBoxLayout;

namespace zorva {

class CalendarDayModel;
class CalendarEventDelegate;
class CalendarVoiceTools;
class Clock;
class CalendarServerCalls;
class EventEditScreen;
class ICalendarRepository;
class MonthGridView;
class ProgressSpinner;
class RealtimeVoiceSession;
class SwipeToDismiss;

// The calendar page at "/dashboard/calendar": the month grid (Monday first) over the cards of the
// selected day, as the local store changes; a banner while sync conflicts wait for the user; the
// user's invitations with their three answers; task occurrences with their sheet; the event editor
// over the page; and a spoken mode in which the assistant plans with the user through five
// calendar tools. Every event change goes through the repository; tasks, invitations and rooms go
// straight to the server. UI thread only.
class CalendarScreen : public QWidget, public VoiceSessionOwner {
    Q_OBJECT
public:
    struct Services {
        ICalendarRepository* repository = nullptr;
        std::shared_ptr<CalendarServerCalls> server;
        Clock* clock = nullptr;
        // The signed-in user as the messenger knows it; none before its first connection.
        std::function<std::optional<QString>()> currentUserId;
        // Asks the messenger to count its badges again.
        std::function<void()> refreshBadges;
        // The route's "eventId".
        std::optional<QString> eventId;
        // The voice mode.
        std::function<QCoro::Task<std::optional<QString>>()> accessToken;
        std::function<std::unique_ptr<PcmMicrophone>()> makeMicrophone;
        std::function<std::unique_ptr<ReplyPlayer>()> makePlayer;
        std::function<void(bool on)> setSpeaker;
        // The public web and voice-proxy base: the proxy's host, and the origin of the room links
        // the app writes (recognised beside the production hosts).
        QUrl publicWebBaseUrl;
        PrivateTempFiles tempFiles;
        // The language of the voice instructions; the UI language when empty.
        QString voiceLanguage;
    };

    explicit CalendarScreen(Services services, QWidget* parent = nullptr);
    ~CalendarScreen() override;

    // While a calendar page is shown: its refresh (repository and invitations), for a notification
    // handler that wants the open calendar up to date.
    static std::function<void()>& notificationRefreshSlot();

    // State as the page shows it.
    bool isLoading() const { return loading_; }
    int conflictCount() const { return conflictCount_; }
    QDate selectedDay() const { return selectedDay_; }
    QDate focusedMonth() const { return focusedMonth_; }
    bool isGridExpanded() const { return gridExpanded_; }
    const QList<QJsonObject>& invites() const { return invites_; }
    bool isVoiceActive() const { return voiceActive_; }
    bool isVoiceConnecting() const { return voiceConnecting_; }
    bool isAiSpeaking() const { return aiSpeaking_; }
    const QList<CalendarEventEntity>& events() const { return events_; }

    // Parts of the page, for tests.
    CalendarDayModel* dayModel() const { return dayModel_; }
    QListView* dayList() const { return dayList_; }
    CalendarEventDelegate* delegate() const { return delegate_; }
    SwipeToDismiss* swipe() const { return swipe_; }
    MonthGridView* grid() const { return grid_; }
    QLabel* monthTitle() const { return monthTitle_; }
    QAbstractButton* previousMonthButton() const { return previous_; }
    QAbstractButton* nextMonthButton() const { return next_; }
    QAbstractButton* titleToggle() const { return titleToggle_; }
    QWidget* conflictBanner() const { return banner_; }
    QLabel* conflictBannerText() const { return bannerText_; }
    QWidget* invitesBlock() const { return invitesBlock_; }
    QLabel* invitesHeading() const { return invitesHeading_; }
    QAbstractButton* voiceButton() const { return voiceButton_; }
    QWidget* voiceStrip() const { return voiceStrip_; }
    QLabel* voiceStripText() const { return voiceStripText_; }
    QLabel* emptyLabel() const { return empty_; }
    QAbstractButton* newEventButton() const { return newEvent_; }
    EventEditScreen* editor() const { return editor_; }
    RealtimeVoiceSession* voiceSession() const { return session_.get(); }

    void selectDay(const QDate& day);
    void showPreviousMonth();
    void showNextMonth();
    void toggleGrid();
    void openEditor(const std::optional<CalendarEventEntity>& event = std::nullopt);
    void openRoom(const QString& code);

    QCoro::Task<> deleteEvent(CalendarEventEntity event);
    QCoro::Task<> swipeDelete(CalendarEventEntity event);
    QCoro::Task<> showConflictDialog(CalendarEventEntity event);
    QCoro::Task<> openTaskSheet(CalendarEventEntity event);
    QCoro::Task<> completeTask(CalendarEventEntity event);
    QCoro::Task<> deleteTask(CalendarEventEntity event);
    QCoro::Task<> loadInvites();
    // `answer`: "accept", "maybe" or "decline".
    QCoro::Task<> replyToInvite(QJsonObject invite, QString answer);

    QCoro::Task<> startVoice();
    QCoro::Task<> stopVoice();

    // VoiceSessionOwner
    QCoro::Task<QString> runTool(const QString& name, const QJsonObject& arguments) override;
    void opened() override;
    void speakingChanged(bool speaking) override;
    void closed(int code) override;
    void failed(const QString& error) override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void retranslate();
    void showEvents(const QList<CalendarEventEntity>& events);
    void showConflictCount(int count);
    void rebuildDay();
    void rebuildGrid();
    void rebuildInvites();
    void rebuildVoice();
    void closeEditor(bool changed);
    void refreshRepository();
    void onNotificationRefresh();
    void showError(const QString& text);
    void voiceCleanup();
    QCoro::Task<bool> confirmVoiceTool(QString name, QJsonObject arguments);

    Services services_;
    CalendarRoomLinks links_;
    QList<CalendarEventEntity> events_;
    calendar_format::EventDayIndex dayIndex_;  // of events_
    bool loading_ = true;
    int conflictCount_ = 0;
    QDate selectedDay_;
    QDate focusedMonth_;
    bool gridExpanded_ = true;
    QList<QJsonObject> invites_;
    QSet<QString> replying_;
    std::optional<QString> pendingEventId_;
    // A touchpad's sideways scroll over one card, in pixels towards the start side.
    QPersistentModelIndex wheelRow_;
    qreal wheelTravel_ = 0;

    bool voiceActive_ = false;
    bool voiceConnecting_ = false;
    bool aiSpeaking_ = false;
    std::unique_ptr<PcmMicrophone> microphone_;
    std::unique_ptr<ReplyPlayer> player_;
    std::unique_ptr<RealtimeVoiceSession> session_;
    // Shared with the tool calls still running, which may outlive the voice mode.
    std::shared_ptr<CalendarVoiceTools> tools_;

    std::shared_ptr<CalendarEventsStream> stream_;
    std::unique_ptr<CalendarEventsStream::Subscription> listWatch_;
    std::unique_ptr<CalendarEventsStream::Subscription> countWatch_;

    QStackedWidget* pages_ = nullptr;
    QWidget* calendarPage_ = nullptr;
    QLabel* title_ = nullptr;
    QAbstractButton* voiceButton_ = nullptr;
    ProgressSpinner* voiceSpinner_ = nullptr;
    QAbstractButton* newEvent_ = nullptr;
    QWidget* voiceStrip_ = nullptr;
    QLabel* voiceStripIcon_ = nullptr;
    QLabel* voiceStripText_ = nullptr;
    QWidget* banner_ = nullptr;
    QLabel* bannerText_ = nullptr;
    QWidget* invitesBlock_ = nullptr;
    QLabel* invitesHeading_ = nullptr;
    QVBoxLayout* inviteRows_ = nullptr;
    QFrame* invitesDivider_ = nullptr;
    QAbstractButton* previous_ = nullptr;
    QAbstractButton* next_ = nullptr;
    QAbstractButton* titleToggle_ = nullptr;
    QLabel* monthTitle_ = nullptr;
    QLabel* monthArrow_ = nullptr;
    MonthGridView* grid_ = nullptr;
    QStackedWidget* body_ = nullptr;
    ProgressSpinner* spinner_ = nullptr;
    QListView* dayList_ = nullptr;
    QLabel* empty_ = nullptr;
    CalendarDayModel* dayModel_ = nullptr;
    CalendarEventDelegate* delegate_ = nullptr;
    SwipeToDismiss* swipe_ = nullptr;
    EventEditScreen* editor_ = nullptr;
};

}  // namespace zorva
