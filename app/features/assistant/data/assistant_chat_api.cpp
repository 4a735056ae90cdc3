/*
 * Turns each call on the assistant's text thread into one request through DioClient and checks the
 * shape of the answer before the caller sees it. The two POST calls first build an ordered JSON
 * body, then move it into a named RequestBody that lives across the await. Nothing is remembered
 * between calls, so a turn carries all its context in its arguments.
 */
#include "app/features/assistant/data/assistant_chat_api.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/json_reader.h"

namespace zorva {

namespace {
OrderedJson listOf(std::vector<OrderedJson> items)
{
    OrderedJson list = OrderedJson::array();
    for (OrderedJson& item : items)
        list.append(std::move(item));
    return list;
}
}  // namespace

QCoro::Task<QString> AssistantChatApi::getThread()
{
    const QJsonObject answer = co_await dio_.get<QJsonObject>(QStringLiteral("/assistant/chat"));
    co_return JsonReader(answer, QStringLiteral("AssistantThread")).requiredString(QStringLiteral("conversationId"));
}

QCoro::Task<AssistantTurnResult> AssistantChatApi::textTurn(QString instructions, std::vector<OrderedJson> tools,
                                                            std::optional<QString> text,
                                                            std::optional<QJsonObject> pendingAssistantMessage,
                                                            std::optional<std::vector<OrderedJson>> toolResults)
{
    OrderedJson body = OrderedJson::object();
    // An absent optional leaves its key out instead of sending null; a present but empty text is
    // still sent.
    if (text)
        body.set(QStringLiteral("text"), *text);
    body.set(QStringLiteral("instructions"), instructions).set(QStringLiteral("tools"), listOf(std::move(tools)));
    if (pendingAssistantMessage)
        body.set(QStringLiteral("pendingAssistantMessage"), *pendingAssistantMessage);
    // An empty vector is not the same as none: it sends "toolResults" as an empty array.
    if (toolResults)
        body.set(QStringLiteral("toolResults"), listOf(std::move(*toolResults)));
    RequestBody request(std::move(body));
    const QJsonValue answer = co_await dio_.post(QStringLiteral("/assistant/chat/turn"), std::move(request));
    co_return AssistantTurnResult::fromJson(answer);
}

QCoro::Task<> AssistantChatApi::logEntries(std::vector<OrderedJson> entries)
{
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("entries"), listOf(std::move(entries)));
    RequestBody request(std::move(body));
    // The answer holds nothing to return, yet it is still read so that a wrong shape fails the
    // call.
    const QJsonValue answer = co_await dio_.post(QStringLiteral("/assistant/chat/log"), std::move(request));
    (void)JsonReader::of(answer, QStringLiteral("AssistantLogAnswer"));
}

}  // namespace zorva
