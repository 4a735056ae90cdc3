#include "app/features/assistant/data/agent_client.h"

#include "app/core/api/http_client.h"
#include "app/core/utils/ordered_json.h"

#include <QJsonObject>

namespace zorva {

QCoro::Task<AgentRunResult> AgentClient::runAgent(QString goal, std::optional<QString> conversationId)
{
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("goal"), goal);
    if (conversationId)
        body.set(QStringLiteral("conversationId"), *conversationId);
    RequestBody request(std::move(body));
    const HttpResponse response = co_await http_.request("POST", QStringLiteral("/agent/run"), std::move(request));
    // An empty answer reads as an empty object, which then lacks the required members.
    const QJsonValue data = response.data.isNull() ? QJsonValue(QJsonObject{}) : response.data;
    co_return AgentRunResult::fromJson(data);
}

}  // namespace zorva
