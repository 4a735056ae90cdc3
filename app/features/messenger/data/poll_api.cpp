/*
 * Sends poll requests through the shared REST client. Creating a poll builds an ordered JSON body
 * and ignores the answer, while loading and voting both pass theirs through pollOrThrow, so a
 * caller gets a decoded Poll or an exception. The client is held by reference and must outlive
 * running calls.
 */
#include "app/features/messenger/data/poll_api.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/ordered_json.h"
#include "app/core/utils/url_escape.h"

namespace zorva {

namespace {

// Turns the empty optional of a failed decode into an exception, so load and vote need no "no
// poll" result.
Poll pollOrThrow(const QJsonValue& answer)
{
    std::optional<Poll> poll = Poll::fromJson(answer);
    if (!poll)
        throw JsonDecodeError(QStringLiteral("poll answer is not an object"));
    return std::move(*poll);
}

}  // namespace

QCoro::Task<> DioPollApi::create(QString conversationId, std::optional<QString> topicId, polls::PollDraft draft,
                                 bool isAnonymous, bool isMultiple)
{
    OrderedJson options = OrderedJson::array();
    // Options are sent in draft order. as_const keeps the loop from detaching the shared list,
    // which would copy it.
    for (const QString& option : std::as_const(draft.options))
        options.append(option);
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("question"), draft.question)
        .set(QStringLiteral("options"), std::move(options))
        .set(QStringLiteral("isAnonymous"), isAnonymous)
        .set(QStringLiteral("isMultiple"), isMultiple);
    // Without a topic the key is left out entirely rather than sent as null.
    if (topicId)
        body.set(QStringLiteral("topicId"), *topicId);
    const QString path =
        QStringLiteral("/messenger/conversations/") + escapePathSegment(conversationId) + QStringLiteral("/poll");
    co_await dio_.post(path, std::move(body));
}

QCoro::Task<Poll> DioPollApi::load(QString messageId)
{
    const QString path =
        QStringLiteral("/messenger/messages/") + escapePathSegment(messageId) + QStringLiteral("/poll");
    const QJsonValue answer = co_await dio_.get(path);
    co_return pollOrThrow(answer);
}

// Only the option is named, with no poll or message id and no body. The answer carries the whole
// poll, so no load is needed afterwards.
QCoro::Task<Poll> DioPollApi::vote(QString optionId)
{
    const QString path = QStringLiteral("/messenger/polls/") + escapePathSegment(optionId) + QStringLiteral("/vote");
    const QJsonValue answer = co_await dio_.post(path);
    co_return pollOrThrow(answer);
}

}  // namespace zorva
