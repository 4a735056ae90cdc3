#pragma once

#include "app/core/utils/ordered_json.h"
#include "app/core/voice/voice_session_config.h"
#include "app/features/calendar/domain/calendar_room_link.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace zorva {

class Clock;
class DioClient;
class ICalendarRepository;

// The calendar's spoken mode: what its voice session is told and the five tools it may call.
namespace calendar_voice {

// The instructions for a start at `nowLocal`, in Russian for "ru" and in English otherwise.
QString instructions(const QString& languageCode, const QDateTime& nowLocal);
// create_event, update_event, delete_event, get_events, get_conversations, in that order.
OrderedJson tools();
// The session values: no billing, its own instructions and tools, transcription without a
// language, 700 ms of silence without "create_response", a bare response request first, no gain,
// no speaking gate, no accumulation of call fragments, the reply file "calendar_ai.wav".
VoiceSessionConfig sessionConfig(const QUrl& baseUrl, const QString& instructions,
                                 std::function<void(bool)> setSpeakerphone);

}  // namespace calendar_voice

// Runs the calendar voice tools against the server (create, change, list) and the repository
// (delete). Every answer is a JSON text; a failure is thrown and answered {"error": ...} by the
// session. Creating or changing an event with participants, and deleting one, first asks the user
// through `confirm`; a refusal answers {"ok": false, "error": "declined_by_user"}.
class CalendarVoiceTools {
public:
    // Answers true when the user allows the call `name` with `arguments`.
    using Confirm = std::function<QCoro::Task<bool>(QString name, QJsonObject arguments)>;

    CalendarVoiceTools(DioClient& dio, ICalendarRepository& repository, Clock& clock, CalendarRoomLinks links,
                       Confirm confirm);

    QCoro::Task<QString> run(QString name, QJsonObject arguments);

    // Whether the call waits for the user's answer first.
    static bool needsConfirmation(const QString& name, const QJsonObject& arguments);

private:
    QCoro::Task<QString> createEvent(QJsonObject arguments);
    QCoro::Task<QString> updateEvent(QJsonObject arguments);
    QCoro::Task<QString> deleteEvent(QJsonObject arguments);
    QCoro::Task<QString> getEvents(QJsonObject arguments);
    QCoro::Task<QString> getConversations();

    DioClient& dio_;
    ICalendarRepository& repository_;
    Clock& clock_;
    CalendarRoomLinks links_;
    Confirm confirm_;
};

}  // namespace zorva
