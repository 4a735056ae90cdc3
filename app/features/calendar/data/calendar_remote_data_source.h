#pragma once

#include "app/core/utils/instant.h"
#include "app/core/utils/ordered_json.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace zorva {

class DioClient;

// The server refused a change of an event as stale (HTTP 409): it holds a newer version, given
// here as the server's current copy (empty when the answer carried none).
class CalendarConflictException : public std::runtime_error {
public:
    explicit CalendarConflictException(QJsonObject currentEvent)
        : std::runtime_error("calendar event changed on the server"), currentEvent(std::move(currentEvent))
    {
    }
    QJsonObject currentEvent;
};

// The calendar's REST calls under "/calendar". Failures arrive as ApiException (the server or the
// transport), apart from the 409 of update (CalendarConflictException) and the 404 of remove
// (success); an answer of the wrong shape fails with JsonDecodeError. Nothing here retries or logs.
class CalendarRemoteDataSource {
public:
    explicit CalendarRemoteDataSource(DioClient& dio) : dio_(dio) {}

    // The user's events in the window: GET "/calendar?from=…&to=…", the two texts as query values.
    QCoro::Task<QList<QJsonObject>> getEvents(QString from, QString to);
    // POST "/calendar" with {"id": id, ...payload}: the client chooses the id, so a creation sent
    // again carries the same one. Answers the server's object.
    QCoro::Task<QJsonObject> create(QJsonObject payload, QString id);
    // PATCH "/calendar/<id>" with the payload and, when given, "expectedUpdatedAt" (UTC) last.
    QCoro::Task<QJsonObject> update(QString id, QJsonObject payload, std::optional<Instant> expectedUpdatedAt);
    // DELETE "/calendar/<id>"; an event the server no longer has counts as deleted.
    QCoro::Task<> remove(QString id);

    // The user's invitations ("/calendar/invites"), as objects.
    QCoro::Task<QList<QJsonObject>> getMyInvites();
    // How many of them are still pending: those without a status, or with "PENDING"; null counts as
    // none.
    QCoro::Task<int> countPendingInvites();
    // PATCH "/calendar/invites/<id>/accept|maybe|decline" with {}; the answer is not read.
    QCoro::Task<> acceptInvite(QString inviteId);
    QCoro::Task<> maybeInvite(QString inviteId);
    QCoro::Task<> declineInvite(QString inviteId);

    // The bodies as they travel. An event body's known keys keep the order of the server form
    // (title, description, type, startAt, endAt, allDay, reminderAt, displayTime, recurrence,
    // contactIds, createdBy); any other key follows.
    static OrderedJson eventBody(const QJsonObject& payload);
    static OrderedJson createBody(const QJsonObject& payload, const QString& id);
    static OrderedJson updateBody(const QJsonObject& payload, const std::optional<Instant>& expectedUpdatedAt);

private:
    QCoro::Task<> answerInvite(QString inviteId, QString answer);

    DioClient& dio_;
};

// Tasks under "/tasks", sent directly. Failures as ApiException; the 404 of remove is success.
class TaskRemoteDataSource {
public:
    explicit TaskRemoteDataSource(DioClient& dio) : dio_(dio) {}

    // POST "/tasks" with {"title", "due", "note"?, "recurrence"?} as given.
    QCoro::Task<QJsonObject> create(QJsonObject body);
    // POST "/tasks/<id>/status" with {"status": "done", "occurrenceDate"?}.
    QCoro::Task<QJsonObject> setStatus(QString taskId, std::optional<QString> occurrenceDate);
    // DELETE "/tasks/<id>".
    QCoro::Task<> remove(QString taskId);

    // {"title", "due" (UTC), "note" only when given, "recurrence" only when given}.
    static OrderedJson newTaskBody(const QString& title, const Instant& due, const std::optional<QString>& note,
                                   const std::optional<QJsonObject>& recurrence);
    static OrderedJson statusBody(const std::optional<QString>& occurrenceDate);

private:
    DioClient& dio_;
};

}  // namespace zorva
