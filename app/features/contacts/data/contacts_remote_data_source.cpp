/*
 * Turns each contacts call into one request through `dio_` and hands along a function that decodes
 * the body. The decoders build on one another: conversationOf goes through objectOf and
 * conversationsOf through objectListOf, so a wrong outer shape fails before any conversation field
 * is read. No state is kept between calls and no failure is caught here, so an error reaches
 * whoever awaits the task.
 */
#include "app/features/contacts/data/contacts_remote_data_source.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/url_escape.h"

#include <QJsonArray>

namespace zorva {

namespace {

QJsonObject objectOf(const QJsonValue& body) { return jsonObject(body, QStringLiteral("response body")); }

// A body that is not an array, null included, throws, while an empty array gives an empty list.
QList<QJsonObject> objectListOf(const QJsonValue& body)
{
    if (!body.isArray())
        throw JsonDecodeError(QStringLiteral("response body: expected a list"));
    QList<QJsonObject> out;
    const QJsonArray items = body.toArray();
    out.reserve(items.size());
    for (const auto& item : items)
        out.append(jsonObject(item, QStringLiteral("response item")));
    return out;
}

std::vector<ConversationEntity> conversationsOf(const QJsonValue& body)
{
    std::vector<ConversationEntity> out;
    for (const QJsonObject& item : objectListOf(body))
        out.push_back(ConversationEntity::fromJson(item));
    return out;
}

ConversationEntity conversationOf(const QJsonValue& body) { return ConversationEntity::fromJson(objectOf(body)); }

// For "r1" and "accept" this gives "/messenger/contacts/requests/r1/accept". `requestId` is
// escaped so that a slash inside it cannot start a new segment; `action` goes in as it is and must
// be a plain Latin-1 word.
QString requestPath(const QString& requestId, const char* action)
{
    return QStringLiteral("/messenger/contacts/requests/") + escapePathSegment(requestId) + QLatin1Char('/')
        + QLatin1String(action);
}

}  // namespace

QCoro::Task<QList<QJsonObject>> ContactsRemoteDataSource::getContactRequests()
{
    co_return co_await dio_.get<QList<QJsonObject>>(QStringLiteral("/messenger/contacts/requests"), QueryParams(),
                                                    objectListOf);
}

QCoro::Task<QList<QJsonObject>> ContactsRemoteDataSource::getSentContactRequests()
{
    co_return co_await dio_.get<QList<QJsonObject>>(QStringLiteral("/messenger/contacts/requests/sent"), QueryParams(),
                                                    objectListOf);
}

QCoro::Task<std::vector<ConversationEntity>> ContactsRemoteDataSource::getConversations()
{
    co_return co_await dio_.get<std::vector<ConversationEntity>>(QStringLiteral("/messenger/conversations"),
                                                                 QueryParams(), conversationsOf);
}

QCoro::Task<ConversationEntity> ContactsRemoteDataSource::createConversation(QString participantId)
{
    const QJsonObject body{{QStringLiteral("participantId"), participantId}};
    co_return co_await dio_.post<ConversationEntity>(QStringLiteral("/messenger/conversations"), body, conversationOf);
}

QCoro::Task<QJsonObject> ContactsRemoteDataSource::sendContactRequest(QString receiverId)
{
    const QJsonObject body{{QStringLiteral("receiverId"), receiverId}};
    co_return co_await dio_.post<QJsonObject>(QStringLiteral("/messenger/contacts/request"), body, objectOf);
}

QCoro::Task<QJsonObject> ContactsRemoteDataSource::acceptContactRequest(QString requestId)
{
    co_return co_await dio_.patch<QJsonObject>(requestPath(requestId, "accept"), QJsonObject(), objectOf);
}

// No decoder is passed, so the answer's body is dropped, unlike that of an accept, which is
// returned to the caller as an object.
QCoro::Task<> ContactsRemoteDataSource::rejectContactRequest(QString requestId)
{
    co_await dio_.patch(requestPath(requestId, "reject"), QJsonObject());
}

}  // namespace zorva
