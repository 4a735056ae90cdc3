#pragma once

#include "app/core/utils/ordered_json.h"
#include "app/features/assistant/domain/assistant_turn_result.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace zorva {

class DioClient;

// The assistant's text thread on the server: find it, run one text turn, append what a voice
// session said and did. Failures reach the caller as ApiException; an answer of the wrong shape
// as JsonDecodeError.
class AssistantChatApi {
public:
    explicit AssistantChatApi(DioClient& dio) : dio_(dio) {}

    // GET "/assistant/chat": the thread's conversation id.
    QCoro::Task<QString> getThread();

    // POST "/assistant/chat/turn" with, in this order, "text"?, "instructions", "tools",
    // "pendingAssistantMessage"?, "toolResults"?.
    QCoro::Task<AssistantTurnResult> textTurn(QString instructions, std::vector<OrderedJson> tools,
                                              std::optional<QString> text = std::nullopt,
                                              std::optional<QJsonObject> pendingAssistantMessage = std::nullopt,
                                              std::optional<std::vector<OrderedJson>> toolResults = std::nullopt);

    // POST "/assistant/chat/log" {"entries"}; the answer must be an object.
    QCoro::Task<> logEntries(std::vector<OrderedJson> entries);

private:
    DioClient& dio_;
};

}  // namespace zorva
