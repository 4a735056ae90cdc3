/*
 * Lists, creates and deletes conversation topics over REST. Answers are checked for their JSON
 * shape before Topic::fromMap() reads them, and a wrong shape is thrown as a runtime_error to the
 * awaiting caller.
 */
#include "app/features/groups/data/topics_remote_data_source.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/ordered_json.h"
#include "app/core/utils/url_escape.h"

#include <QJsonArray>

#include <stdexcept>

namespace zorva {

namespace {

QString topicsPath(const QString& conversationId)
{
    return QStringLiteral("/messenger/conversations/") + escapePathSegment(conversationId) + QStringLiteral("/topics");
}

// Without this check toObject() would quietly turn a wrong answer into an empty object.
QJsonObject objectOf(const QJsonValue& value)
{
    if (!value.isObject())
        throw std::runtime_error("Topic: the answer is not an object");
    return value.toObject();
}

}  // namespace

QCoro::Task<std::vector<Topic>> TopicsRemoteDataSource::list(QString conversationId)
{
    const QJsonValue body = co_await dio_.get(topicsPath(conversationId));
    if (!body.isArray())
        throw std::runtime_error("Topic list: the answer is not an array");
    std::vector<Topic> topics;
    // One entry that is not an object fails the whole list; an empty array gives an empty list.
    for (const QJsonValue& item : body.toArray())
        topics.push_back(Topic::fromMap(objectOf(item)));
    co_return topics;
}

QCoro::Task<Topic> TopicsRemoteDataSource::create(QString conversationId, QString title, QString icon)
{
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("title"), title).set(QStringLiteral("icon"), icon);
    const QJsonValue answer = co_await dio_.post(topicsPath(conversationId), RequestBody(std::move(body)));
    // The topic returned is built from the server's answer, not from the values sent.
    co_return Topic::fromMap(objectOf(answer));
}

QCoro::Task<> TopicsRemoteDataSource::remove(QString topicId)
{
    // The path needs only the topic's id, not its conversation.
    co_await dio_.del(QStringLiteral("/messenger/topics/") + escapePathSegment(topicId));
}

}  // namespace zorva
