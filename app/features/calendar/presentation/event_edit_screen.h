#pragma once

#include "app/features/calendar/domain/calendar_room_link.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTime>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimeEdit;
class QVBoxLayout;

namespace zorva {

class Clock;
class CalendarServerCalls;
class GlyphToolButton;
class ICalendarRepository;
class ProgressSpinner;

// The editor of one event, or of a new event or task: title, description, kind, type, location or
// meeting link (a public room is created at once for a new meeting), date and times, reminder,
// repeat, participants from the direct chats, and the answer to an invitation. It saves through
// the repository (offline first), a new task and the answers straight to the server, and closes
// with true after a save, a deletion or an answer.
class EventEditScreen : public QWidget {
    Q_OBJECT
public:
    struct Services {
        ICalendarRepository* repository = nullptr;
        std::shared_ptr<CalendarServerCalls> server;
        Clock* clock = nullptr;
        std::function<std::optional<QString>()> currentUserId;
        std::function<void(bool changed)> onClosed;
    };

    // `event`: the event map, none for a new item.
    EventEditScreen(std::optional<QJsonObject> event, QDateTime initialDate, Services services, CalendarRoomLinks links,
                    QWidget* parent = nullptr);
    ~EventEditScreen() override;

    bool isNew() const { return !event_.has_value(); }
    bool canEdit() const;
    bool isSaving() const { return saving_; }
    QString type() const { return type_; }
    QString kind() const { return kind_; }
    int reminderMinutes() const { return reminderMinutes_; }
    QString frequency() const { return frequency_; }
    QStringList contactIds() const { return contactIds_; }
    std::optional<QString> meetingLink() const { return meetingLink_; }
    QList<QJsonObject> contacts() const { return contacts_; }
    QDate startDate() const { return startDate_; }
    QTime startTime() const { return startTime_; }
    std::optional<QTime> endTime() const { return endTime_; }

    QLineEdit* titleField() const { return title_; }
    QPlainTextEdit* descriptionField() const { return description_; }
    QLineEdit* locationField() const { return location_; }
    QComboBox* typeBox() const { return typeBox_; }
    QComboBox* reminderBox() const { return reminderBox_; }
    QComboBox* repeatBox() const { return repeatBox_; }
    QTimeEdit* timeField() const { return timeEdit_; }
    QTimeEdit* endTimeField() const { return endEdit_; }
    QAbstractButton* saveButton() const { return save_; }
    QAbstractButton* deleteButton() const { return delete_; }
    QAbstractButton* copyButton() const { return copy_; }
    QAbstractButton* joinButton() const { return join_; }
    QAbstractButton* addParticipantButton() const { return addParticipant_; }
    QAbstractButton* eventChip() const { return eventChip_; }
    QAbstractButton* taskChip() const { return taskChip_; }
    QWidget* answerRow() const { return answerRow_; }
    QWidget* organizerRow() const { return organizerRow_; }
    QList<QAbstractButton*> rsvpButtons() const;

    void setType(const QString& type);
    void setKind(const QString& kind);
    void setStartTime(const QTime& time);
    void setEndTime(const QTime& time);
    void addParticipant(const QString& userId);
    void removeParticipant(const QString& userId);

    QCoro::Task<> save();
    QCoro::Task<> confirmDelete();
    QCoro::Task<> answerInvite(QString answer);
    // The back arrow: a new item with something typed into it is only dropped after the user says so.
    QCoro::Task<> leave();
    // Whether a new item holds anything the user typed or chose (a generated room link does not count).
    bool hasUnsavedInput() const;
    void copyMeetingLink();
    void joinMeeting();
    void showContactPicker();

    // The editor's map of a stored event.
    static QJsonObject entityToMap(const class CalendarEventEntity& event);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void retranslate();
    void refreshVisibility();
    void rebuildParticipants();
    void close(bool changed);
    QDateTime startMoment() const;
    QCoro::Task<> generateMeetingLink();
    QCoro::Task<> loadContacts();
    std::optional<QJsonObject> myInvite() const;

    std::optional<QJsonObject> event_;
    Services services_;
    CalendarRoomLinks links_;

    QString type_ = QStringLiteral("CALL");
    int reminderMinutes_ = -1;
    QString frequency_ = QStringLiteral("none");
    QString kind_ = QStringLiteral("event");
    bool saving_ = false;
    bool closed_ = false;
    bool generating_ = false;
    QList<QJsonObject> contacts_;
    QStringList contactIds_;
    QMap<QString, QString> inviteStatuses_;
    std::optional<QString> meetingLink_;
    QDate startDate_;
    QTime startTime_;
    std::optional<QTime> endTime_;
    // What the map held, so that a save clears only what the user removed.
    bool hadDescription_ = false;
    bool hadReminder_ = false;
    bool hadRecurrence_ = false;
    bool hadContacts_ = false;

    QLabel* heading_ = nullptr;
    GlyphToolButton* back_ = nullptr;
    bool leaving_ = false;
    QAbstractButton* delete_ = nullptr;
    QPushButton* save_ = nullptr;
    ProgressSpinner* saveSpinner_ = nullptr;
    QWidget* chips_ = nullptr;
    QPushButton* eventChip_ = nullptr;
    QPushButton* taskChip_ = nullptr;
    QLineEdit* title_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QWidget* typeRow_ = nullptr;
    QLabel* typeLabel_ = nullptr;
    QComboBox* typeBox_ = nullptr;
    QLineEdit* location_ = nullptr;
    QWidget* linkRow_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* join_ = nullptr;
    QLabel* dateLabel_ = nullptr;
    QDateEdit* dateEdit_ = nullptr;
    QLabel* timeLabel_ = nullptr;
    QTimeEdit* timeEdit_ = nullptr;
    QWidget* endRow_ = nullptr;
    QLabel* endLabel_ = nullptr;
    QTimeEdit* endEdit_ = nullptr;
    QWidget* reminderRow_ = nullptr;
    QLabel* reminderLabel_ = nullptr;
    QComboBox* reminderBox_ = nullptr;
    QLabel* repeatLabel_ = nullptr;
    QComboBox* repeatBox_ = nullptr;
    QWidget* participantsBlock_ = nullptr;
    QLabel* participantsLabel_ = nullptr;
    QPushButton* addParticipant_ = nullptr;
    QWidget* answerRow_ = nullptr;
    QLabel* answerLabel_ = nullptr;
    QList<QPushButton*> rsvp_;
    QWidget* organizerRow_ = nullptr;
    QLabel* organizerName_ = nullptr;
    QLabel* organizerSubtitle_ = nullptr;
    QVBoxLayout* participantRows_ = nullptr;
};

}  // namespace zorva
