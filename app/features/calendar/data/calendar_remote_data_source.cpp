/*
 * Turns calendar and task operations into HTTP requests and checks the shape of what comes back.
 * The static body builders fix the order of keys, the request methods wrap those bodies and send
 * them through the shared client, and two helpers turn an answer into an object or a list of
 * objects, or throw. Errors of the client pass through, except where a status has a meaning of its
 * own: 409 when changing an event, 404 when deleting.
 */
#include "app/features/calendar/data/calendar_remote_data_source.h"

#include "app/core/api/api_exception.h"
#include "app/core/api/dio_client.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/url_escape.h"

#include <QJsonArray>

#include <algorithm>

namespace zorva {

namespace {

// The order here is the order in the sent body. A key missing from this list is still sent, after
// the listed ones.
constexpr const char* kEventKeys[] = {"title",      "description", "type",       "startAt",    "endAt",    "allDay",
                                      "reminderAt", "displayTime", "recurrence", "contactIds", "createdBy"};

const QString kExpectedUpdatedAt = QStringLiteral("expectedUpdatedAt");

// The text in `what` names the expected data in the error. An empty array gives an empty list,
// while null is an error.
QList<QJsonObject> objectList(const QJsonValue& body, const QString& what)
{
    if (!body.isArray())
        throw JsonDecodeError(what + QStringLiteral(": expected a list"));
    const QJsonArray rows = body.toArray();
    QList<QJsonObject> out;
    out.reserve(rows.size());
    for (const QJsonValue& row : rows)
        out.append(jsonObject(row, what));
    return out;
}

QJsonObject answerObject(const QJsonValue& body, const QString& what)
{
    if (!body.isObject())
        throw JsonDecodeError(what + QStringLiteral(": expected an object"));
    return body.toObject();
}

// The id is escaped so that a character such as a slash stays inside its path segment.
QString eventPath(const QString& id) { return QStringLiteral("/calendar/") + escapePathSegment(id); }

}  // namespace

// Works in two passes: the listed keys in list order, then whatever the payload has besides. A
// payload with "allDay", "title" and "zone" comes out as title, allDay, zone.
OrderedJson CalendarRemoteDataSource::eventBody(const QJsonObject& payload)
{
    OrderedJson body = OrderedJson::object();
    // Presence decides, not the value: a key holding null is still set, which keeps it distinct
    // from a key that was left out.
    for (const char* key : kEventKeys) {
        const auto it = payload.constFind(QLatin1String(key));
        if (it != payload.constEnd())
            body.set(QString::fromLatin1(key), OrderedJson(it.value()));
    }
    for (auto it = payload.constBegin(); it != payload.constEnd(); ++it) {
        const bool known = std::any_of(std::begin(kEventKeys), std::end(kEventKeys),
                                       [&](const char* key) { return it.key() == QLatin1String(key); });
        if (!known)
            body.set(it.key(), OrderedJson(it.value()));
    }
    return body;
}

// Puts the id first and then copies the entries in the order eventBody gave them, so "allDay" and
// "title" with id "a1" become id, title, allDay.
OrderedJson CalendarRemoteDataSource::createBody(const QJsonObject& payload, const QString& id)
{
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("id"), id);
    // A payload's own "id" would replace the first entry in place.
    const OrderedJson rest = eventBody(payload);
    for (const auto& [key, value] : *rest.members())
        body.set(key, value);
    return body;
}

OrderedJson CalendarRemoteDataSource::updateBody(const QJsonObject& payload,
                                                 const std::optional<Instant>& expectedUpdatedAt)
{
    // The payload's own "expectedUpdatedAt" is dropped when the argument is given, so the argument
    // wins and lands last. Without the argument, a value in the payload passes through as an
    // unlisted key.
    QJsonObject fields = payload;
    if (expectedUpdatedAt)
        fields.remove(kExpectedUpdatedAt);
    OrderedJson body = eventBody(fields);
    if (expectedUpdatedAt)
        body.set(kExpectedUpdatedAt, expectedUpdatedAt->toUtc());
    return body;
}

QCoro::Task<QList<QJsonObject>> CalendarRemoteDataSource::getEvents(QString from, QString to)
{
    const QString query = buildQuery({{QStringLiteral("from"), from}, {QStringLiteral("to"), to}});
    QString path = QStringLiteral("/calendar?") + query;
    // Months of events take longer to read than a frame lasts: read on a worker.
    Converter<QList<QJsonObject>> rows = [](const QJsonValue& body) {
        // Captures nothing, so the worker running it touches no state of this object.
        return objectList(body, QStringLiteral("calendar events"));
    };
    // Stays empty because the query is already part of the path.
    QueryParams inPath;
    QList<QJsonObject> events =
        co_await dio_.getDecodedOffUiThread<QList<QJsonObject>>(std::move(path), std::move(inPath), std::move(rows));
    co_return events;
}

QCoro::Task<QJsonObject> CalendarRemoteDataSource::create(QJsonObject payload, QString id)
{
    RequestBody body(createBody(payload, id));
    QString path = QStringLiteral("/calendar");
    const QJsonValue answer = co_await dio_.post(std::move(path), std::move(body));
    co_return answerObject(answer, QStringLiteral("calendar event"));
}

QCoro::Task<QJsonObject> CalendarRemoteDataSource::update(QString id, QJsonObject payload,
                                                          std::optional<Instant> expectedUpdatedAt)
{
    RequestBody body(updateBody(payload, expectedUpdatedAt));
    QString path = eventPath(id);
    QJsonValue answer;
    std::optional<QJsonObject> conflict;
    try {
        answer = co_await dio_.patch(std::move(path), std::move(body));
    } catch (const ApiException& error) {
        // An error without a status also differs from 409 and is rethrown, so an unreachable
        // server is never reported as a conflict.
        if (error.statusCode() != 409)
            throw;
        // A missing body, or a "currentEvent" that is no object, gives an empty object; the
        // conflict is reported either way.
        const QJsonValue current = error.data() ? error.data()->value(QStringLiteral("currentEvent")) : QJsonValue();
        conflict = current.isObject() ? current.toObject() : QJsonObject();
    }
    if (conflict)
        throw CalendarConflictException(*conflict);
    co_return answerObject(answer, QStringLiteral("calendar event"));
}

// A deletion sent again after its first answer was lost meets a 404 and still succeeds, which
// makes repeating it harmless.
QCoro::Task<> CalendarRemoteDataSource::remove(QString id)
{
    QString path = eventPath(id);
    try {
        co_await dio_.del(std::move(path));
    } catch (const ApiException& error) {
        // A failure without any status is rethrown, so a lost connection does not pass for a
        // deletion.
        if (error.statusCode() != 404)
            throw;
    }
}

QCoro::Task<QList<QJsonObject>> CalendarRemoteDataSource::getMyInvites()
{
    QString path = QStringLiteral("/calendar/invites");
    const QJsonValue body = co_await dio_.get(std::move(path));
    co_return objectList(body, QStringLiteral("calendar invites"));
}

QCoro::Task<int> CalendarRemoteDataSource::countPendingInvites()
{
    QString path = QStringLiteral("/calendar/invites");
    const QJsonValue body = co_await dio_.get(std::move(path));
    // Checked before objectList, which would throw on null; getMyInvites has no such check and
    // fails on the same answer.
    if (body.isNull() || body.isUndefined())
        co_return 0;
    const QList<QJsonObject> invites = objectList(body, QStringLiteral("calendar invites"));
    co_return int(std::count_if(invites.begin(), invites.end(), [](const QJsonObject& invite) {
        const QJsonValue status = invite.value(QStringLiteral("status"));
        // The comparison is case-sensitive. Of three invites with no status, "PENDING" and
        // "ACCEPTED", two are counted.
        return status.isUndefined() || status.isNull() || status == QLatin1String("PENDING");
    }));
}

// `answer` becomes the last path segment unescaped, so it has to be a plain word like the fixed
// ones the three callers below pass; only the id is escaped.
QCoro::Task<> CalendarRemoteDataSource::answerInvite(QString inviteId, QString answer)
{
    const QString path = QStringLiteral("/calendar/invites/") + escapePathSegment(inviteId) + QLatin1Char('/') + answer;
    RequestBody empty(QJsonObject{});
    co_await dio_.patch(path, std::move(empty));
}

QCoro::Task<> CalendarRemoteDataSource::acceptInvite(QString inviteId)
{
    QString answer = QStringLiteral("accept");
    co_await answerInvite(std::move(inviteId), std::move(answer));
}

QCoro::Task<> CalendarRemoteDataSource::maybeInvite(QString inviteId)
{
    QString answer = QStringLiteral("maybe");
    co_await answerInvite(std::move(inviteId), std::move(answer));
}

QCoro::Task<> CalendarRemoteDataSource::declineInvite(QString inviteId)
{
    QString answer = QStringLiteral("decline");
    co_await answerInvite(std::move(inviteId), std::move(answer));
}

// Optional parts are left out when not given rather than sent as null; a note that is given but
// empty is still sent.
OrderedJson TaskRemoteDataSource::newTaskBody(const QString& title, const Instant& due,
                                              const std::optional<QString>& note,
                                              const std::optional<QJsonObject>& recurrence)
{
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("title"), title).set(QStringLiteral("due"), due.toUtc());
    if (note)
        body.set(QStringLiteral("note"), *note);
    if (recurrence)
        body.set(QStringLiteral("recurrence"), *recurrence);
    return body;
}

// The status is fixed to "done", so setStatus can only complete a task. The occurrence date is
// passed on as the caller wrote it.
OrderedJson TaskRemoteDataSource::statusBody(const std::optional<QString>& occurrenceDate)
{
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("status"), QStringLiteral("done"));
    if (occurrenceDate)
        body.set(QStringLiteral("occurrenceDate"), *occurrenceDate);
    return body;
}

// Sends the body unchanged and checks only that the answer is an object; its fields are left to
// the caller.
QCoro::Task<QJsonObject> TaskRemoteDataSource::create(QJsonObject body)
{
    RequestBody data(body);
    QString path = QStringLiteral("/tasks");
    const QJsonValue answer = co_await dio_.post(std::move(path), std::move(data));
    co_return answerObject(answer, QStringLiteral("task"));
}

QCoro::Task<QJsonObject> TaskRemoteDataSource::setStatus(QString taskId, std::optional<QString> occurrenceDate)
{
    RequestBody body(statusBody(occurrenceDate));
    QString path = QStringLiteral("/tasks/") + escapePathSegment(taskId) + QStringLiteral("/status");
    const QJsonValue answer = co_await dio_.post(std::move(path), std::move(body));
    co_return answerObject(answer, QStringLiteral("task status"));
}

// Follows the same rule as deleting an event: 404 ends normally, while any other error, including
// one without a status, reaches the caller.
QCoro::Task<> TaskRemoteDataSource::remove(QString taskId)
{
    QString path = QStringLiteral("/tasks/") + escapePathSegment(taskId);
    try {
        co_await dio_.del(std::move(path));
    } catch (const ApiException& error) {
        if (error.statusCode() != 404)
            throw;
    }
}

}  // namespace zorva
