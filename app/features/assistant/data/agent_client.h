#pragma once

#include "app/features/assistant/domain/agent_run_result.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zorva {

class HttpClient;

// The client of the server-side agent. It goes through the REST client's underlying HTTP client
// (base URL, token and its refresh, device id, retries, the funds check), so a failed request
// reaches the caller as the transport's own HttpFailure, not as ApiException. An answer that is
// not a whole AgentRunResult fails with JsonDecodeError.
class AgentClient {
public:
    explicit AgentClient(HttpClient& http) : http_(http) {}

    // POST "/agent/run" {"goal", "conversationId"?}; waits for the whole run.
    QCoro::Task<AgentRunResult> runAgent(QString goal, std::optional<QString> conversationId = std::nullopt);

private:
    HttpClient& http_;
};

}  // namespace zorva
