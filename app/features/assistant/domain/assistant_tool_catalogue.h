#pragma once

#include "app/core/utils/ordered_json.h"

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

}  // namespace zorva
