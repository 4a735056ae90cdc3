#pragma once

#include <QString>

#include <optional>

namespace zorva {

class Clock;

// The one instruction text that steers the assistant model, spoken or typed: a short paragraph on
// how to address the user, then a template (built in, or the server's) with its placeholders
// filled in. Pure functions of their arguments and the clock's present moment; they cannot fail.

// `userName` is none or empty when nobody knows how to address the user yet; `nameIsPreferred` is
// true when the user asked the assistant to use that name, false when it came from the profile.
//
// Puts the address paragraph (Russian for "ru", English for every other code) before the
// template, after replacing every "{{NOW}}" by the local time of `clock` (ISO-8601 without a zone,
// milliseconds, and microseconds when not zero) and then every "{{LANG_NAME}}" by the display
// name of `languageCode`. Used unchanged for the built-in templates and for a server template.
QString composeAssistantPrompt(const QString& promptTemplate, const QString& languageCode, bool nameIsPreferred,
                               const std::optional<QString>& userName, const Clock& clock);

// The built-in prompt: the Russian template for exactly "ru", the English one otherwise.
QString assistantSystemPrompt(const QString& languageCode, bool nameIsPreferred, const std::optional<QString>& userName,
                              const Clock& clock);

// The name written for "{{LANG_NAME}}": "German (Deutsch)" for "de"; a code outside the table of
// the interface languages is written as it is.
QString assistantLanguageDisplayName(const QString& languageCode);

// The built-in templates, as the model reads them before composition.
const QString& assistantEnglishTemplate();
const QString& assistantRussianTemplate();

}  // namespace zorva
