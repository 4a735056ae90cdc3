#pragma once

#include "app/features/assistant/domain/assistant_action.h"

#include <QUrl>

#include <functional>

namespace zorva {

class Navigator;

// Where a tapped action leads: its chat (a sent message scrolled to), the calendar at its event,
// the call history, the contact's profile, or a web address in the browser. Ids reach the location
// as path segments or query values, so a stored id cannot point anywhere else. False when nothing
// could be opened: a sent message without its chat, a web address that does not parse or is not
// http or https, or one the browser refused; `launch` opens web addresses.
bool navigateToAssistantAction(Navigator* navigator, const std::function<bool(const QUrl&)>& launch,
                               const AssistantAction& action);

}  // namespace zorva
