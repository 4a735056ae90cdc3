/*
 * Builds the text the assistant's model gets as its instructions: a short paragraph on how to
 * address the user, then the filled-in template. The language code steers it: "ru" picks the
 * Russian template and preamble, and any other code takes the English pair, with the language to
 * reply in written into its rules. Nothing composed is cached here, so each call reads the clock
 * anew and the prompt carries the time of its composing.
 */
#include "app/features/assistant/domain/assistant_system_prompt.h"

#include "app/core/utils/clock.h"

#include <array>
#include <utility>

namespace zorva {

namespace {

// Matched exactly and with case, so "RU" takes the English path.
const QString kRussian = QStringLiteral("ru");

// The interface languages, each with the name the model reads in its language rule.
constexpr std::array<std::pair<const char*, const char*>, 24> kLanguageNames{{
    {"ru", "Russian (Русский)"},
    {"en", "English"},
    {"zh", "Mandarin Chinese (中文)"},
    {"es", "Spanish (Español)"},
    {"hi", "Hindi (हिन्दी)"},
    {"ar", "Arabic (العربية)"},
    {"bn", "Bengali (বাংলা)"},
    {"pt", "Portuguese (Português)"},
    {"ur", "Urdu (اردو)"},
    {"id", "Indonesian (Bahasa Indonesia)"},
    {"de", "German (Deutsch)"},
    {"ja", "Japanese (日本語)"},
    {"fr", "French (Français)"},
    {"mr", "Marathi (मराठी)"},
    {"te", "Telugu (తెలుగు)"},
    {"tr", "Turkish (Türkçe)"},
    {"ta", "Tamil (தமிழ்)"},
    {"vi", "Vietnamese (Tiếng Việt)"},
    {"ko", "Korean (한국어)"},
    {"it", "Italian (Italiano)"},
    {"fa", "Persian (فارسی)"},
    {"pa", "Punjabi (ਪੰਜਾਬੀ)"},
    {"ha", "Hausa"},
    {"sk", "Slovak (Slovenčina)"},
}};

// A missing or empty name gives the instruction to ask for one, and nameIsPreferred is then
// ignored. The closing blank line separates this paragraph from the template.
QString namePromptEn(const std::optional<QString>& name, bool nameIsPreferred)
{
    if (!name || name->isEmpty()) {
        return QStringLiteral("The user's name is unknown. Early in the conversation, at a natural moment, ask how to "
                              "address them and call tool set_preferred_name with the answer. Do not ask again once "
                              "answered.\n\n");
    }
    QString text = QStringLiteral("Address the user by name: ") + *name + QStringLiteral(". ");
    if (!nameIsPreferred)
        text += QStringLiteral("This name comes from the profile; ");
    text += QString::fromUtf8("If the user asks to be called something else (\"call me …\") — call tool "
                              "set_preferred_name with the new name and use it from then on.\n\n");
    return text;
}

// Same branches as namePromptEn, in Russian; a rule changed in one has to be changed in the other
// too.
QString namePromptRu(const std::optional<QString>& name, bool nameIsPreferred)
{
    if (!name || name->isEmpty()) {
        return QString::fromUtf8("Имя пользователя неизвестно. В подходящий момент в начале разговора спроси, как к "
                                 "нему обращаться, и вызови tool set_preferred_name с ответом. Не спрашивай "
                                 "повторно, если он уже ответил.\n\n");
    }
    QString text = QString::fromUtf8("Обращайся к пользователю по имени: ") + *name + QStringLiteral(". ");
    if (!nameIsPreferred)
        text += QString::fromUtf8("Это имя из профиля; ");
    text += QString::fromUtf8("Если пользователь попросит называть его иначе («называй меня …», «обращайся ко мне "
                              "…») — вызови tool set_preferred_name с новым именем и дальше используй его.\n\n");
    return text;
}

}  // namespace

QString assistantLanguageDisplayName(const QString& languageCode)
{
    for (const auto& [code, name] : kLanguageNames) {
        if (languageCode == QLatin1String(code))
            return QString::fromUtf8(name);
    }
    // A code outside the table, say "nl", goes into the language rule as it is.
    return languageCode;
}

QString composeAssistantPrompt(const QString& promptTemplate, const QString& languageCode, bool nameIsPreferred,
                               const std::optional<QString>& userName, const Clock& clock)
{
    // Local wall-clock time without a zone: the model passes calendar times back in the same form.
    const QString now = clock.now().toLocal().toIsoString();
    // Follows the language code and not the template passed in, so the caller has to keep the two
    // in agreement.
    const QString preamble =
        languageCode == kRussian ? namePromptRu(userName, nameIsPreferred) : namePromptEn(userName, nameIsPreferred);
    // The time first, the language name last: a code outside the table is written as it came, so
    // whatever it holds is never read as a placeholder afterwards.
    QString text = promptTemplate;
    text.replace(QStringLiteral("{{NOW}}"), now);
    text.replace(QStringLiteral("{{LANG_NAME}}"), assistantLanguageDisplayName(languageCode));
    // The preamble is added after the replacements, so a user name that contains "{{NOW}}" keeps
    // those characters.
    return preamble + text;
}

// The entry point for the built-in templates; composeAssistantPrompt does the same work with a
// template supplied by the caller.
QString assistantSystemPrompt(const QString& languageCode, bool nameIsPreferred, const std::optional<QString>& userName,
                              const Clock& clock)
{
    const QString& promptTemplate = languageCode == kRussian ? assistantRussianTemplate() : assistantEnglishTemplate();
    return composeAssistantPrompt(promptTemplate, languageCode, nameIsPreferred, userName, clock);
}

}  // namespace zorva
