/*
 * Turns a submitted goal into two state changes: the first adds the user's message and sets busy,
 * the second clears busy and adds either the agent's answer or an error. The conversation id lives
 * in the state, so what one run returns is sent with the next.
 */
#include "app/features/assistant/presentation/agent_shell/agent_shell_bloc.h"

#include "app/core/utils/clock.h"
#include "app/core/utils/json_reader.h"
#include "app/features/assistant/data/agent_client.h"

namespace zorva {

AgentShellState AgentShellState::copyWith(bool nextBusy, Change change) const
{
    AgentShellState next = *this;
    next.busy = nextBusy;
    if (change.messages)
        next.messages = std::move(*change.messages);
    if (change.conversationId)
        next.conversationId = std::move(change.conversationId);
    // A change that names no error clears the old one, so starting a new run also removes the last
    // failure.
    next.error = std::move(change.error);
    return next;
}

AgentShellBloc::AgentShellBloc(AgentClient& agent, Clock& clock, QObject* parent)
    : Bloc(AgentShellState{}, QStringLiteral("[AgentShell]"), parent), agent_(agent), clock_(clock)
{
    on<AgentShellSubmit>(&AgentShellBloc::onSubmit);
}

QCoro::Task<> AgentShellBloc::onSubmit(const AgentShellSubmit& e)
{
    QList<AgentShellMessage> messages = state().messages;
    messages.append(AgentShellMessage{QStringLiteral("user"), e.text, clock_.now().toLocal()});
    emitState(state().copyWith(true, {.messages = std::move(messages)}));
    try {
        const AgentRunResult result = co_await guarded(agent_.runAgent(e.text, state().conversationId));
        // The list is read again after the await, because the state may have changed while the run
        // was under way.
        QList<AgentShellMessage> answered = state().messages;
        answered.append(AgentShellMessage{
            QStringLiteral("agent"), result.finalText.isEmpty() ? QStringLiteral("(empty response)") : result.finalText,
            clock_.now().toLocal()});
        emitState(state().copyWith(false, {.messages = std::move(answered), .conversationId = result.conversationId}));
    } catch (const std::exception& failure) {
        // A decoding failure carries its own message, which is preferred to what(). The user's
        // message stays in the list.
        const auto* decode = dynamic_cast<const JsonDecodeError*>(&failure);
        emitState(state().copyWith(false, {.error = decode ? decode->message() : QString::fromUtf8(failure.what())}));
    }
}

}  // namespace zorva
