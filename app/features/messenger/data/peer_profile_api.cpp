/*
 * Turns each profile, contact, alias, media, call and topic request into one HTTP call on a shared
 * client, with ids escaped into the path. Where the shape of the answer matters, it is fetched as
 * a raw JSON value first and then checked or decoded here; the other answers are passed on or
 * dropped. No state is kept between calls, so they need no order, but the client is held by
 * reference and must outlive every call still in flight.
 */
#include "app/features/messenger/data/peer_profile_api.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/url_escape.h"

namespace zorva {

namespace {

// Shared by block, unblock and removeContact. DELETE on the bare path removes the contact, while
// DELETE on the same path plus "/block" only lifts the block, so the suffix decides what is lost.
QString contactPath(const QString& userId)
{
    return QStringLiteral("/messenger/contacts/") + escapePathSegment(userId);
}

}  // namespace

// The id is taken by value, as in the other coroutines here: the coroutine frame then owns it,
// whereas a reference could dangle if the caller's string died while the request was suspended.
QCoro::Task<QJsonObject> PeerProfileApi::profile(QString userId)
{
    const QString path = QStringLiteral("/profile/") + escapePathSegment(userId);
    co_return co_await dio_.get<QJsonObject>(path);
}

QCoro::Task<QJsonObject> PeerProfileApi::contactCheck(QString userId)
{
    const QString path = QStringLiteral("/messenger/contacts/check/") + escapePathSegment(userId);
    co_return co_await dio_.get<QJsonObject>(path);
}

QCoro::Task<QList<PeerProfileApi::Alias>> PeerProfileApi::aliases()
{
    // Read as a plain value rather than an array, because null or undefined counts as "no aliases"
    // while any other non-array shape is an error.
    const QJsonValue answer = co_await dio_.get<QJsonValue>(QStringLiteral("/messenger/contacts/aliases"));
    QList<Alias> list;
    if (answer.isNull() || answer.isUndefined())
        co_return list;
    if (!answer.isArray())
        throw JsonDecodeError(QStringLiteral("aliases: expected a list"));
    for (const QJsonValue& entry : answer.toArray()) {
        if (!entry.isObject())
            continue;
        const QJsonObject object = entry.toObject();
        Alias alias;
        // A missing or non-text targetId becomes an empty string and the entry is still appended,
        // so a caller may meet an alias without a target.
        alias.targetId = object.value(QStringLiteral("targetId")).toString();
        // Only text sets the name: {"targetId": "u1", "customName": null} yields an entry for u1
        // with customName unset, which stays distinct from an empty name.
        const QJsonValue name = object.value(QStringLiteral("customName"));
        if (name.isString())
            alias.customName = name.toString();
        list.append(alias);
    }
    co_return list;
}

QCoro::Task<> PeerProfileApi::sendContactRequest(QString userId)
{
    const QJsonObject body{{QStringLiteral("receiverId"), userId}};
    co_await dio_.post<QJsonValue>(QStringLiteral("/messenger/contacts/request"), body);
}

QCoro::Task<> PeerProfileApi::saveAlias(QString userId, QString customName)
{
    const QString path = QStringLiteral("/messenger/contacts/aliases/") + escapePathSegment(userId);
    const QJsonObject body{{QStringLiteral("customName"), customName}};
    co_await dio_.put<QJsonValue>(path, body);
}

QCoro::Task<> PeerProfileApi::block(QString userId)
{
    const QString path = contactPath(userId) + QStringLiteral("/block");
    co_await dio_.post<QJsonValue>(path);
}

QCoro::Task<> PeerProfileApi::unblock(QString userId)
{
    const QString path = contactPath(userId) + QStringLiteral("/block");
    co_await dio_.del(path);
}

QCoro::Task<> PeerProfileApi::removeContact(QString userId)
{
    const QString path = contactPath(userId);
    co_await dio_.del(path);
}

QCoro::Task<> PeerProfileApi::revokeRequest(QString requestId)
{
    const QString path =
        QStringLiteral("/messenger/contacts/requests/") + escapePathSegment(requestId) + QStringLiteral("/reject");
    co_await dio_.patch<QJsonValue>(path);
}

QCoro::Task<SharedMediaPage> PeerProfileApi::sharedMedia(QString conversationId, SharedMediaKind kind,
                                                         std::optional<QString> cursor)
{
    // The cursor travels as the server wrote it, as one query value.
    QueryParams query{{QStringLiteral("type"), sharedMediaTypeName(kind)}};
    // Without a cursor the query holds the type alone and asks for the first page.
    if (cursor)
        query.append({QStringLiteral("cursor"), *cursor});
    const QString path =
        QStringLiteral("/messenger/conversations/") + escapePathSegment(conversationId) + QStringLiteral("/media");
    const QJsonValue answer = co_await dio_.get<QJsonValue>(path, query);
    SharedMediaPage page = SharedMediaPage::fromJson(answer);
    // Only the Links kind gets this extra pass over the decoded page; other kinds are returned as
    // fromJson built them.
    if (kind == SharedMediaKind::Links)
        shared_media::keepLinks(page);
    co_return page;
}

QCoro::Task<QJsonValue> PeerProfileApi::callHistory()
{
    // The page and limit are fixed, so one call asks for a single page and no further one is
    // requested.
    const QueryParams query{{QStringLiteral("page"), QStringLiteral("0")},
                            {QStringLiteral("limit"), QStringLiteral("100")}};
    co_return co_await dio_.get<QJsonValue>(QStringLiteral("/voice/call-history"), query);
}

QCoro::Task<QList<QJsonObject>> PeerProfileApi::topics(QString conversationId)
{
    const QString path =
        QStringLiteral("/messenger/conversations/") + escapePathSegment(conversationId) + QStringLiteral("/topics");
    const QJsonValue answer = co_await dio_.get<QJsonValue>(path);
    if (!answer.isArray())
        throw JsonDecodeError(QStringLiteral("topics: expected a list"));
    QList<QJsonObject> list;
    for (const QJsonValue& topic : answer.toArray()) {
        // Stricter than aliases: one entry that is not an object fails the whole call instead of
        // being skipped, and a null answer has already failed above. An empty array is valid and
        // gives an empty list.
        if (!topic.isObject())
            throw JsonDecodeError(QStringLiteral("topics: expected objects"));
        list.append(topic.toObject());
    }
    co_return list;
}

}  // namespace zorva
