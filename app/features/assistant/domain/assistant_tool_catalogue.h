#pragma once

#include "app/core/utils/ordered_json.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace zorva {

// The fixed, ordered set of function tools the assistant model may call, as pure data. Each
// definition is written with its members in wire order ("type", "name", "description",
// "parameters"; inside a parameter "type", then "items", "enum" or "description"), so that the
// session configuration and the chat turns send exactly the same bytes every time.
//
// The lists are built fresh on every call; the caller owns them and may change them.

// The realtime form. In translator mode the model may only leave that mode, so the list holds
// the one tool `exit_translator_mode`; otherwise it is the whole catalogue, 54 tools in order.
std::vector<OrderedJson> assistantToolSchemas(bool translatorMode);

// The whole catalogue in the chat-completions form, one to one and in the same order:
// {"type": "function", "function": {"name", "description", "parameters"}}.
std::vector<OrderedJson> assistantToolSchemasForCompletions();

// What is wrong with the arguments the model gave `tool`, checked against the catalogue before
// anything runs: a value of another JSON type than its parameter's, a text outside the
// parameter's allowed values, an id that is empty, over 200 characters or holds blanks, control
// or format characters (direction marks included), and a language code that is not two letters.
// An absent or null value is the tool's own business (a default, or its own error); a name the
// catalogue does not hold has nothing to check. Nothing when all is well.
std::optional<QString> assistantToolArgumentProblem(const QString& tool, const QJsonObject& arguments);

}  // namespace zorva
