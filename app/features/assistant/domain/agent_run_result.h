#pragma once

#include "app/core/utils/ordered_json.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace zorva {

// One tool call the server-side agent made while it worked.
struct AgentToolCall {
    QString name;
    QJsonObject input;
    QString output;

    // Strict: "name", "input" (an object) and "output" are required; JsonDecodeError otherwise.
    static AgentToolCall fromJson(const QJsonValue& json);
    OrderedJson toJson() const;
    // "AgentToolCall(name: …, input: …, output: …)"
    QString toString() const;
    bool operator==(const AgentToolCall&) const = default;
};

// The end of one agent run: its final text, the tools it used, whether it stopped early, and the
// agent conversation to continue.
struct AgentRunResult {
    QString finalText;
    QList<AgentToolCall> toolCalls;
    bool aborted = false;
    std::optional<QString> conversationId;

    // Strict: "finalText", "toolCalls" and "aborted" are required and typed; JsonDecodeError
    // otherwise (an empty answer too).
    static AgentRunResult fromJson(const QJsonValue& json);
    // {"finalText", "toolCalls", "aborted", "conversationId"}
    OrderedJson toJson() const;
    QString toString() const;
    bool operator==(const AgentRunResult&) const = default;
};

}  // namespace zorva
