/*
 * Turns agent run results and their tool calls from JSON into values, back into JSON, and into
 * readable text. Reading is strict: the run passes AgentToolCall::fromJson as the reader of its
 * list items, and a missing or mistyped required field throws, so no half-filled result is
 * returned. Writing follows the same nesting, with the calls built first and then placed inside
 * the run.
 */
#include "app/features/assistant/domain/agent_run_result.h"

#include "app/core/utils/json_reader.h"

#include <QJsonDocument>

namespace zorva {

namespace {
// Compact output adds no line breaks or padding, as in {"query":"tea"}.
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}
}  // namespace

AgentToolCall AgentToolCall::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("AgentToolCall"));
    return AgentToolCall{r.requiredString(QStringLiteral("name")), r.requiredObject(QStringLiteral("input")),
                         r.requiredString(QStringLiteral("output"))};
}

OrderedJson AgentToolCall::toJson() const
{
    OrderedJson json = OrderedJson::object();
    // input goes in as an object, not as text holding JSON.
    json.set(QStringLiteral("name"), name).set(QStringLiteral("input"), input).set(QStringLiteral("output"), output);
    return json;
}

QString AgentToolCall::toString() const
{
    return QStringLiteral("AgentToolCall(name: ") + name + QStringLiteral(", input: ") + compact(input)
        + QStringLiteral(", output: ") + output + QLatin1Char(')');
}

AgentRunResult AgentRunResult::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("AgentRunResult"));
    AgentRunResult result;
    result.finalText = r.requiredString(QStringLiteral("finalText"));
    const auto calls = r.requiredList<AgentToolCall>(QStringLiteral("toolCalls"), &AgentToolCall::fromJson);
    result.toolCalls = QList<AgentToolCall>(calls.begin(), calls.end());
    result.aborted = r.requiredBool(QStringLiteral("aborted"));
    // The one field that may be missing: it then stays empty and the read does not fail.
    result.conversationId = r.optionalString(QStringLiteral("conversationId"));
    return result;
}

OrderedJson AgentRunResult::toJson() const
{
    OrderedJson calls = OrderedJson::array();
    for (const AgentToolCall& call : toolCalls)
        calls.append(call.toJson());
    OrderedJson json = OrderedJson::object();
    json.set(QStringLiteral("finalText"), finalText)
        .set(QStringLiteral("toolCalls"), std::move(calls))
        .set(QStringLiteral("aborted"), aborted)
        .set(QStringLiteral("conversationId"), conversationId);
    return json;
}

QString AgentRunResult::toString() const
{
    QStringList calls;
    for (const AgentToolCall& call : toolCalls)
        calls << call.toString();
    // Texts are printed without quotes and a missing conversation id as null, for example:
    // AgentRunResult(finalText: Done, toolCalls: [], aborted: false, conversationId: null).
    return QStringLiteral("AgentRunResult(finalText: ") + finalText + QStringLiteral(", toolCalls: [")
        + calls.join(QStringLiteral(", ")) + QStringLiteral("], aborted: ")
        + (aborted ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", conversationId: ")
        + conversationId.value_or(QStringLiteral("null")) + QLatin1Char(')');
}

}  // namespace zorva
