#pragma once

#include "app/features/assistant/domain/assistant_action.h"
#include "app/features/assistant/domain/assistant_session_hooks.h"
#include "app/features/assistant/domain/assistant_tool_ports.h"
#include "app/features/assistant/domain/tool_arguments.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace zorva {

class AgentClient;
class BillingRepository;
class Clock;
class DioClient;
class SecureStorageService;
class UpdateCheckService;

// The services the tools act through. Any may be missing; a tool that needs a missing one
// answers the generic error.
struct AssistantToolServices {
    std::shared_ptr<DioClient> dio;
    std::shared_ptr<SecureStorageService> secure;
    std::shared_ptr<BillingRepository> billing;
    std::shared_ptr<UpdateCheckService> updates;
    std::shared_ptr<AgentClient> agent;
    std::shared_ptr<AssistantMessengerPort> messenger;
    std::shared_ptr<AssistantDeviceNotificationsPort> notifications;
    // "Now" for the calendar's default range; outlives the executor.
    Clock* clock = nullptr;
};

// Runs the assistant model's tool calls on the user's data and answers each with one text, as a
// rule JSON with its members in a fixed order; a name it does not know gets the plain text
// "Unknown tool: " + name. `execute` never fails: every failure is an answer the model can read.
//
// The model reads text nobody vouches for (messages, mail, web results, the analyst's answers), so
// a tool that sends, deletes, changes account or security state, spends money or reaches other
// people asks `confirm` first, with what it would do; without a yes it answers
// {"ok": false, "error": "declined_by_user"} and does nothing. Whom the question names is read
// from the server by id (an id that names nothing of the user's is refused before anything is
// asked), and a paid tool names its price and the balance. Arguments of a type or value the
// catalogue does not allow are refused first with {"error": "invalid_args", "details": ...}.
// Reading tools and the small settings of the session act directly.
//
// Calls may overlap; the executor keeps no state between them, and each call keeps what it uses
// alive until it ends, so the executor may go away while calls run. Reports four kinds of
// success (message sent, event created, contact added, web link) through `onAction`.
class AssistantToolsExecutor {
public:
    using OnAction = std::function<void(const AssistantAction&)>;

    AssistantToolsExecutor(AssistantToolServices services, AssistantSessionHooks hooks, OnAction onAction,
                           AssistantConfirm confirm);
    ~AssistantToolsExecutor();

    QCoro::Task<QString> execute(QString name, ToolArguments args);
    QCoro::Task<QString> execute(QString name, QJsonObject args)
    {
        return execute(std::move(name), ToolArguments(std::move(args)));
    }

    // The names the executor answers, in the order they are matched.
    static QStringList knownTools();
    // The tools that spend wallet money; each asks first with its price and the balance.
    static QStringList paidTools();
    // The answer to arguments the catalogue does not allow: {"error": "invalid_args", "details"}.
    static QString invalidArguments(const QString& problem);

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace zorva
