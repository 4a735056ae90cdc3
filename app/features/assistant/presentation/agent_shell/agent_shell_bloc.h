#pragma once

#include "app/core/bloc/bloc.h"
#include "app/core/utils/instant.h"

#include <QList>
#include <QString>

#include <optional>

namespace zorva {

class AgentClient;
class Clock;

struct AgentShellMessage {
    QString role;  // "user" or "agent"
    QString text;
    Instant createdAt;  // local time
    bool operator==(const AgentShellMessage&) const = default;
};

struct AgentShellState {
    QList<AgentShellMessage> messages;
    bool busy = false;
    std::optional<QString> error;
    std::optional<QString> conversationId;

    struct Change {
        std::optional<QList<AgentShellMessage>> messages{};
        std::optional<QString> error{};
        std::optional<QString> conversationId{};
    };
    // `busy` is always given; messages and the conversation are kept when not given; the error is
    // always replaced.
    AgentShellState copyWith(bool busy, Change change) const;
    bool operator==(const AgentShellState&) const = default;
};

struct AgentShellSubmit {
    QString text;  // trimmed
    bool operator==(const AgentShellSubmit&) const = default;
};

// The agent shell's conversation: each goal goes to the agent with the conversation the previous
// run returned, and its final text comes back as the agent's message. Submits are not guarded
// against each other: the screen disables its input while a run is busy.
class AgentShellBloc : public Bloc<AgentShellSubmit, AgentShellState> {
    Q_OBJECT
public:
    AgentShellBloc(AgentClient& agent, Clock& clock, QObject* parent = nullptr);

private:
    QCoro::Task<> onSubmit(const AgentShellSubmit& e);

    AgentClient& agent_;
    Clock& clock_;
};

}  // namespace zorva
