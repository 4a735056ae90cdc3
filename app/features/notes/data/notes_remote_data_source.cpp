/*
 * Turns the notes operations into requests under "/notes" and checks the shape of what comes back.
 * Each method builds its path and body, passes them to dio_ and, where an answer is wanted, adds
 * objectOf or objectListOf to decode it. Two refusals get a meaning of their own here: a 409 on an
 * edit becomes NoteConflictException, and a 404 on a delete counts as success. Other ApiExceptions
 * reach the caller unchanged.
 */
#include "app/features/notes/data/notes_remote_data_source.h"

#include "app/core/api/api_exception.h"
#include "app/core/api/dio_client.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/ordered_json.h"
#include "app/core/utils/url_escape.h"

#include <QJsonArray>

namespace zorva {

namespace {

QJsonObject objectOf(const QJsonValue& body) { return jsonObject(body, QStringLiteral("notes answer")); }

QList<QJsonObject> objectListOf(const QJsonValue& body)
{
    if (!body.isArray())
        throw JsonDecodeError(QStringLiteral("notes answer: expected a list"));
    QList<QJsonObject> out;
    const QJsonArray items = body.toArray();
    out.reserve(items.size());
    for (const auto& item : items)
        out.append(jsonObject(item, QStringLiteral("notes answer item")));
    return out;
}

QString notePath(const QString& id) { return QStringLiteral("/notes/") + escapePathSegment(id); }

}  // namespace

NoteConflictException::NoteConflictException(QJsonObject currentNote)
    : std::runtime_error("the note changed on the server"), currentNote_(std::move(currentNote))
{
}

QCoro::Task<QList<QJsonObject>> NotesRemoteDataSource::getAll(int offset, int limit)
{
    // The path names the limit first although the parameters start with the offset: getAll(200)
    // asks for "/notes?limit=200&offset=200".
    const QString path = QStringLiteral("/notes?limit=%1&offset=%2").arg(limit).arg(offset);
    co_return co_await dio_.get<QList<QJsonObject>>(path, QueryParams(), objectListOf);
}

QCoro::Task<QJsonObject> NotesRemoteDataSource::create(QString id, QString title, QString content, QString source)
{
    OrderedJson body = OrderedJson::object();
    body.set("id", id).set("title", title).set("content", content).set("source", source);
    co_return co_await dio_.post<QJsonObject>(QStringLiteral("/notes"), std::move(body), objectOf);
}

QCoro::Task<QJsonObject> NotesRemoteDataSource::update(QString id, std::optional<QString> title,
                                                       std::optional<QString> content,
                                                       std::optional<Instant> expectedUpdatedAt)
{
    OrderedJson body = OrderedJson::object();
    if (title)
        body.set("title", *title);
    if (content)
        body.set("content", *content);
    if (expectedUpdatedAt)
        body.set("expectedUpdatedAt", expectedUpdatedAt->toUtc().toIsoString());
    const QString path = notePath(id);
    // Only a 409 fills this. The other ways out of the try are the co_return and the rethrow, so
    // the throw at the end never dereferences an empty optional.
    std::optional<QJsonObject> conflict;
    try {
        co_return co_await dio_.patch<QJsonObject>(path, std::move(body), objectOf);
    } catch (const ApiException& error) {
        if (error.statusCode() != 409)
            throw;
        // Without data, or without the key, the value is null or undefined; neither is an object,
        // so the exception carries an empty one.
        const QJsonValue current = error.data() ? error.data()->value(QStringLiteral("currentNote")) : QJsonValue();
        conflict = current.isObject() ? current.toObject() : QJsonObject();
    }
    throw NoteConflictException(*conflict);
}

QCoro::Task<> NotesRemoteDataSource::remove(QString id)
{
    const QString path = notePath(id);
    try {
        co_await dio_.del(path);
    } catch (const ApiException& error) {
        if (error.statusCode() != 404)
            throw;
    }
}

}  // namespace zorva
