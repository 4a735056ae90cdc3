#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace zorva {

// The commands of the signed-in frame, one marker type each: a key binding names an intent, and the
// dispatcher's action carries it out, so an intent can exist without a key.
struct OpenSectionMessenger {};
struct OpenSectionCalls {};
struct OpenSectionAssistant {};
struct OpenSectionCalendar {};
struct OpenSectionWallet {};
struct OpenSectionAiSettings {};
struct OpenSectionSettings {};
struct OpenGlobalSearch {};
struct OpenSettings {};
struct ToggleChatInfoPanel {};
struct CloseWindowOrPopup {};
struct CloseTopmostModal {};

using ShortcutIntent = std::variant<OpenSectionMessenger, OpenSectionCalls, OpenSectionAssistant, OpenSectionCalendar,
                                    OpenSectionWallet, OpenSectionAiSettings, OpenSectionSettings, OpenGlobalSearch,
                                    OpenSettings, ToggleChatInfoPanel, CloseWindowOrPopup, CloseTopmostModal>;

// The location an intent goes to, or none for the intents that move nowhere.
std::optional<QString> locationFor(const ShortcutIntent& intent);

}  // namespace zorva
