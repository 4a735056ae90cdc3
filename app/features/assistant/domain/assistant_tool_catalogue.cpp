/*
 * Keeps one table of the tools offered to the assistant model and derives the rest from it: the
 * JSON definitions sent to the model, in two shapes, and the check of the arguments that come
 * back. Both shapes are built by the same helpers and differ only in nesting. The argument check
 * looks the tool up by name, walks its parameters in table order and stops at the first value that
 * does not fit. The table is built on first use and not changed afterwards. The tool for leaving
 * translator mode is kept outside it.
 */
#include "app/features/assistant/domain/assistant_tool_catalogue.h"

#include "zorva/build_config.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>

namespace zorva {

namespace {

// One parameter of a tool. The table fills the fields by position, so their order matters:
// {"query", "string", true, "..."} is name, type, required and description, and {"type", "string",
// true, nullptr, kSectionTypes} passes over the description to reach the allowed values. A field
// inserted in the middle would shift these entries.
struct Param {
    const char* name;
    // Steers both the schema and the check in problemWith, which treats a type other than integer,
    // boolean and array as a text.
    const char* type;  // "string", "integer", "boolean" or "array" (of strings)
    // Shapes the "required" list of the schema only. The argument check passes over absent values
    // and does not read this flag.
    bool required = false;
    // With nullptr the schema gets no "description" member.
    const char* description = nullptr;
    // When not empty, the schema lists these texts as "enum" and the argument check accepts no
    // others. Empty means that no list applies.
    QStringList allowed = {};
};

// One tool as the table states it. The name is what toolNamed searches for, so it has to be
// unique: of two entries with the same name, only the first would be used for checking arguments.
// Names and texts point to string literals, which live as long as the program.
struct Tool {
    const char* name;
    const char* description;
    std::vector<Param> params = {};
    // The wallet tools send an empty "required" list; every other tool without a required
    // parameter sends no "required" member at all.
    bool emptyRequired = false;
    // Put before the description with the service's mail domain in place of "%1".
    const char* mailLead = nullptr;
};

// Shared by upsert_section and delete_section, so a section type that can be written can also be
// deleted. The description of upsert_section repeats these words for the model and has to change
// along with the list.
const QStringList kSectionTypes{"VALUES",  "WORLDVIEW",  "SKILLS", "INTERESTS",
                                "DESIRES", "BACKGROUND", "LIKES",  "DISLIKES"};

// Not part of catalogue(), so the ordinary tool lists do not offer it. It is the only tool offered
// in translator mode, and toolNamed has to test for it separately.
const Tool kExitTranslatorMode{
    "exit_translator_mode",
    "Exit translator mode. Call ONLY when you hear one of the exit phrases listed in your instructions. Never call "
    "otherwise."};

// The catalogue in its fixed order. Descriptions that tell the model when to call a tool, what to
// confirm or what limits apply are model-facing rules: keep their words.
const std::vector<Tool>& catalogue()
{
    // Built once, on the first call, which C++ makes thread-safe for a local static. The vector is
    // const and lives until the program ends, so references and pointers into it stay valid;
    // toolNamed depends on that. An entry of two fields, such as {"firstName", "string"}, is an
    // optional parameter without a description. The mail tools write `false` before their lead
    // text to reach the last field by position.
    static const std::vector<Tool> tools{
        {"enter_translator_mode",
         "Enter live translator mode between two people speaking different languages. Call when user says "
         "\"включи переводчика\", \"translator mode\", \"переводи нам\", etc. If the user NAMES the languages "
         "(\"с русского на китайский\", \"between English and German\"), pass them as ISO 639-1 codes in "
         "lang_a/lang_b.",
         {{"lang_a", "string", false, "ISO 639-1 code of the first language if the user named it (e.g. \"ru\")"},
          {"lang_b", "string", false, "ISO 639-1 code of the second language if the user named it (e.g. \"zh\")"}}},
        {"set_preferred_name",
         "Remember how to address the user. Call when the user tells you their name or asks to be called "
         "differently (\"называй меня Дима\", \"call me Alex\").",
         {{"name", "string", true, "The preferred form of address, exactly as the user said it"}}},
        {"end_session",
         "End the assistant voice session and disconnect. Call this when the user says goodbye "
         "(\"пока\", \"bye\", \"до свидания\", \"всё\", \"хватит\", \"конец\", \"stop\", \"quit\")."},
        {"web_search",
         "Search the web for up-to-date information, news, facts, weather, sports, current events, prices, or "
         "anything requiring fresh data. Use this whenever the user asks about real-world information that may have "
         "changed recently.",
         {{"query", "string", true, "The search query in natural language"}}},
        {"agent_task",
         "Run a complex task on the AI agent (Claude on analyst box). Use for: multi-step work that needs reasoning, "
         "code analysis, system administration commands, remote SSH/PM2/git operations, file reading on dev servers, "
         "deeper research. NOT for: quick weather/news lookups (use web_search), profile/messenger/calendar (use "
         "dedicated tools). Result is returned synchronously after ~10 seconds — tell the user briefly \"Подождите, "
         "обдумываю\" / \"One moment, working on it\" before calling.",
         {{"goal", "string", true,
           "Clear, self-contained task description in natural language. Include all context the agent needs — it has "
           "no memory of the current voice conversation."}}},
        {"messenger_read_recent",
         "Read recent messenger notifications (WhatsApp, Telegram, SMS, Gmail, etc.) that arrived on this phone. Use "
         "when the user asks \"что мне написали\", \"есть новые сообщения\", \"что в Telegram\", \"кто "
         "звонил/писал\". Returns a slim list: sender, app, body, age. NOT for: searching old history — use the "
         "dedicated messenger tools (Phase 1B+). NOT for: Zorva ID in-app conversations — use get_conversations / "
         "get_messages.",
         {{"app", "string", false,
           "Optional substring of the app package name, e.g. \"whatsapp\", \"telegram\", \"gmail\""},
          {"sender", "string", false, "Optional substring of sender/conversation title"},
          {"since_minutes", "integer", false, "Only notifications newer than N minutes (default 120, max 1440)"},
          {"limit", "integer", false, "Max items to return (default 20, max 50)"}}},
        {"messenger_reply",
         "Send an inline reply to a specific notification you got from messenger_read_recent. Use only when the user "
         "explicitly asks to reply, e.g. \"ответь Маше что буду через 20 минут\", \"напиши в WhatsApp Олегу что "
         "согласен\". The notification_key must come from a recent messenger_read_recent call. Returns ok or an "
         "error if the notification no longer has an active reply action.",
         {{"notification_key", "string", true, "The key field from messenger_read_recent"},
          {"text", "string", true, "The reply text. Plain text only, no markdown."}}},
        {"get_profile", "Get the current user's profile: firstName, lastName, email, username and phone."},
        {"update_profile",
         "Update the current user's profile fields firstName, lastName and phone.",
         {{"firstName", "string"}, {"lastName", "string"}, {"phone", "string"}}},
        {"get_sections",
         "Get all profile sections of the current user, each with its type, its items and free text, and its "
         "visibility."},
        {"upsert_section",
         "Create or update a profile section. Merge new items with existing ones. Types: VALUES, WORLDVIEW, SKILLS, "
         "INTERESTS, DESIRES, BACKGROUND, LIKES, DISLIKES.",
         {{"type", "string", true, nullptr, kSectionTypes},
          {"items", "array"},
          {"freeText", "string"},
          {"visibility", "string", false, nullptr, {"PUBLIC", "CONTACTS", "PRIVATE"}}}},
        {"delete_section",
         "Delete one profile section of the current user by its type.",
         {{"type", "string", true, nullptr, kSectionTypes}}},
        {"search_contacts",
         "Search for users/contacts by name, username, email or phone. Min 2 chars.",
         {{"query", "string", true, "Search query (min 2 chars)"}}},
        {"get_conversations",
         "Get the user's conversations with the contact names, conversation ids, unread counts and last-message "
         "details."},
        {"get_messages",
         "Get message history for a conversation. Use to analyze past discussions, meetings, agreements.",
         {{"conversationId", "string", true}, {"limit", "integer", false, "Number of messages to fetch (default 50)"}}},
        {"start_call",
         "Start a voice call to a contact. Creates a room, sends invite, and navigates to call screen.",
         {{"conversationId", "string", true}, {"calleeName", "string"}}},
        {"send_message",
         "Send a text message to a conversation. Use to reply to messages.",
         {{"conversationId", "string", true}, {"content", "string", true, "Message text to send"}}},
        {"delete_last_own_message",
         "Delete the user's last sent text message in a conversation (for everyone). Use when the user asks to "
         "delete/undo/cancel the message they just sent.",
         {{"conversationId", "string", true}}},
        {"get_notes",
         "Get the user's notes, each with its id, title, content, source and creation time.",
         {{"limit", "integer", false, "Max notes to return (default 20)"}}},
        {"create_note",
         "Save a note/thought for the user. Use when user shares an idea or asks to save something.",
         {{"title", "string", true, "Short title or main thought"}, {"content", "string", true, "Detailed content"}}},
        {"delete_note", "Delete one of the user's notes by its id.", {{"noteId", "string", true}}},
        {"get_events",
         "Get the user's calendar events in a date range, each with its id, title, type, startAt and reminderAt.",
         {{"from", "string", false, "Start date ISO string (default: today)"},
          {"to", "string", false, "End date ISO string (default: 30 days from now)"}}},
        {"create_event",
         "Create a calendar event, a reminder or a scheduled call for the user.",
         {{"title", "string", true},
          {"description", "string"},
          {"type", "string", true, nullptr, {"CALL", "EVENT", "REMINDER"}},
          {"startAt", "string", true, "ISO datetime"},
          {"endAt", "string", false, "ISO datetime (optional)"},
          {"reminderAt", "string", false, "When to send push reminder (ISO datetime)"}}},
        {"delete_event", "Delete one of the user's calendar events by its id.", {{"eventId", "string", true}}},
        {"get_contacts",
         "Get the user's accepted contacts (the people they have added), each with name, userId and "
         "conversationId."},
        {"send_contact_request",
         "Send a contact request to a user by userId (find userId via search_contacts first).",
         {{"userId", "string", true, "Target user ID"}}},
        {"get_contact_requests", "Get the contact requests other users have sent to the user that are still pending."},
        {"respond_contact_request",
         "Accept or reject a contact request the user has received.",
         {{"requestId", "string", true}, {"action", "string", true, nullptr, {"accept", "reject"}}}},
        {"delete_contact", "Remove a user from the user's contacts by their userId.", {{"userId", "string", true}}},
        {"block_contact",
         "Block or unblock a user by their userId.",
         {{"userId", "string", true}, {"action", "string", true, nullptr, {"block", "unblock"}}}},
        {"get_call_history",
         "Get the user's recent incoming and outgoing calls with their duration, status and the names of caller and "
         "callee.",
         {{"limit", "integer", false, "Number of calls to return (default 20)"}}},
        {"get_sessions",
         "Get the user's active sessions (the devices signed in to the account) with device, IP address and last "
         "activity."},
        {"terminate_session",
         "End one of the user's sessions by its id, signing that device out.",
         {{"sessionId", "string", true}}},
        {"create_group",
         "Create a new group chat with the given name and members.",
         {{"name", "string", true, "Group name"},
          {"memberIds", "array", true, "Array of userIds to add to the group"}}},
        {"manage_group_members",
         "Add a member to a group conversation or remove one from it.",
         {{"conversationId", "string", true},
          {"userId", "string", true},
          {"action", "string", true, nullptr, {"add", "remove"}}}},
        {"get_tenants", "Get the organisations (tenants) the user belongs to."},
        {"get_kyc_status", "Get the user's current identity verification (KYC) status."},
        {"react_to_message",
         "Add an emoji reaction to a message in a conversation.",
         {{"conversationId", "string", true},
          {"messageId", "string", true},
          {"emoji", "string", true, "Emoji character, e.g. 👍 ❤️ 😂"}}},
        {"forward_message",
         "Forward the content of a message to another conversation.",
         {{"targetConversationId", "string", true, "Destination conversation ID"},
          {"content", "string", true, "Message text to forward"}}},
        {"get_settings",
         "Get current app settings: theme (light/dark/system), language (ru/en), biometric enabled, PIN enabled."},
        {"set_theme", "Change the app's theme.", {{"theme", "string", true, nullptr, {"light", "dark", "system"}}}},
        {"set_language", "Change the app's language.", {{"language", "string", true, nullptr, {"ru", "en"}}}},
        {"set_biometric",
         "Enable or disable biometric authentication (fingerprint/Face ID). Disabling does not require "
         "authentication.",
         {{"enabled", "boolean", true}}},
        {"ask_analyst",
         "Send a task or question to the AI Analyst (Claude) for deep analysis. Use this for complex tasks: document "
         "analysis, code review, research, data processing, file generation. The result will appear in the AI "
         "Analyst chat in Messages. Tell the user you sent the task and they can check the result in the AI Analyst "
         "chat.",
         {{"question", "string", true, "The task or question for the AI Analyst"}}},
        {"get_analyst_result",
         "Get the latest response from the AI Analyst. Use this when the user asks what the analyst said, or to "
         "check if a previously submitted task has been completed."},
        {"get_balance", "Получить текущий баланс ZRV-кошелька пользователя в μZRV", {}, true},
        {"get_packages", "Получить список доступных пакетов для пополнения баланса", {}, true},
        {"list_recent_transactions",
         "Получить последние операции по балансу пользователя",
         {{"limit", "integer", false, "Количество операций (по умолчанию 10, максимум 50)"}},
         true},
        {"toggle_feature",
         "Включить или выключить AI-функцию. Допустимые значения featureKey: voice_assistant, web_search, ai_twin, "
         "outbound_call, whisper_transcribe, meeting_summary",
         {{"featureKey",
           "string",
           true,
           nullptr,
           {"voice_assistant", "web_search", "ai_twin", "outbound_call", "whisper_transcribe", "meeting_summary"}},
          {"enabled", "boolean", true}}},
        {"get_release_notes",
         "Получить changelog (\"что нового\") приложения Zorva ID. Без аргументов — возвращает самую свежую версию и "
         "её release notes. С version — конкретную версию. Используй при запросах вроде \"что нового\", \"what is "
         "new\", \"последняя версия\", \"какие изменения в обновлении\", \"доступно ли обновление\".",
         {{"version", "string", false, "Optional version like \"1.0.72\". Omit for the latest."}}},
        {"check_mail",
         "mailbox: returns the latest inbox emails (from, subject, date, seen, uid). Call when user asks \"проверь "
         "почту\", \"есть новые письма?\", \"check my mail\".",
         {{"limit", "integer", false, "How many latest emails to return (default 5, max 20)"}},
         false,
         "Check the user's @%1 "},
        {"read_mail",
         "Read one email by uid (from check_mail). Returns full text body. Call when user asks to read/open a "
         "specific email.",
         {{"uid", "integer", true, "Email uid from check_mail"}}},
        {"send_mail",
         "ALWAYS confirm recipient, subject and text with the user out loud BEFORE calling this tool. When REPLYING "
         "to an email, pass reply_to_uid (the uid from check_mail/read_mail) — the recipient, subject and threading "
         "are then derived from the original message automatically; NEVER send a reply to the user's own address.",
         {{"to", "string", false, "Recipient email address. Omit when reply_to_uid is set."},
          {"subject", "string", false, "Email subject"},
          {"text", "string", true, "Email body (plain text)"},
          {"reply_to_uid", "integer", false,
           "uid of the email being replied to; sets recipient/subject/threading from the original."}},
         false,
         "Send an email from the user's own @%1 address. "},
        {"create_mail_app_password",
         "Create an app password for connecting external mail clients (Apple Mail, Gmail app). The password value is "
         "NOT returned to you — tell the user to check the App Passwords screen in Settings. Just pass a label like "
         "\"iPhone Apple Mail\".",
         {{"label", "string", true, "Device/client label"}}},
    };
    return tools;
}

// Turns one parameter into its JSON Schema object. Parts that do not apply are left out, not
// written as null or empty. The `visibility` of upsert_section gives the type "string" and an enum
// of PUBLIC, CONTACTS and PRIVATE; its `items` gives the type "array" with string elements.
OrderedJson parameterSchema(const Param& param)
{
    OrderedJson schema = OrderedJson::object();
    schema.set("type", param.type);
    // qstrcmp compares the characters, where == on two const char* would compare addresses. The
    // element type is fixed to string, and problemWith holds arrays to the same rule.
    if (qstrcmp(param.type, "array") == 0)
        schema.set("items", OrderedJson::object().set("type", "string"));
    if (!param.allowed.isEmpty())
        schema.set("enum", param.allowed);
    // The descriptions are UTF-8 and contain Cyrillic letters, long dashes and emoji, hence the
    // explicit decoding.
    if (param.description)
        schema.set("description", QString::fromUtf8(param.description));
    return schema;
}

// Builds the object that describes the arguments of a tool. One walk over the parameters collects
// the properties and, in the same order, the names of the required ones: create_group yields
// "name" and "memberIds", send_mail yields only "text".
OrderedJson parametersOf(const Tool& tool)
{
    OrderedJson properties = OrderedJson::object();
    QStringList required;
    for (const Param& param : tool.params) {
        properties.set(QString::fromUtf8(param.name), parameterSchema(param));
        if (param.required)
            required << QString::fromUtf8(param.name);
    }
    OrderedJson parameters = OrderedJson::object();
    parameters.set("type", "object").set("properties", std::move(properties));
    // Three outcomes are possible: start_call writes a list with "conversationId", get_balance
    // writes an empty list because of its flag, and get_profile writes no list. A tool without
    // parameters still has an empty "properties" object.
    if (!required.isEmpty() || tool.emptyRequired)
        parameters.set("required", required);
    return parameters;
}

// Gives the description the model reads. The mail lead ends in a space because nothing is put
// between the two parts: with a domain D, check_mail begins "Check the user's @D mailbox: returns
// the latest inbox emails".
QString descriptionOf(const Tool& tool)
{
    QString description = QString::fromUtf8(tool.description);
    if (tool.mailLead) {
        // The length is passed along with the pointer, so the conversion does not depend on a
        // terminating null character.
        const QString domain = QString::fromUtf8(build::kMailDomain.data(), qsizetype(build::kMailDomain.size()));
        // arg() works on the lead before the two are joined, so a "%1" inside a description would
        // be left alone.
        description.prepend(QString::fromUtf8(tool.mailLead).arg(domain));
    }
    return description;
}

// The flat shape: name, description and parameters stand beside "type". assistantToolSchemas uses
// it in both of its modes.
OrderedJson realtimeForm(const Tool& tool)
{
    OrderedJson definition = OrderedJson::object();
    definition.set("type", "function")
        .set("name", QString::fromUtf8(tool.name))
        .set("description", descriptionOf(tool))
        .set("parameters", parametersOf(tool));
    return definition;
}

// The nested shape: the same three members as in realtimeForm, but one level down inside
// "function", with only "type" beside it. A member added to one shape is not carried over to the
// other, so a change to the definitions has to be made in both functions.
OrderedJson completionsForm(const Tool& tool)
{
    OrderedJson function = OrderedJson::object();
    function.set("name", QString::fromUtf8(tool.name))
        .set("description", descriptionOf(tool))
        .set("parameters", parametersOf(tool));
    OrderedJson definition = OrderedJson::object();
    definition.set("type", "function").set("function", std::move(function));
    return definition;
}

// Ids name records of the server (conversations, messages, users, requests, notes, events,
// sessions): the parameters whose names end in "Id", and "memberIds" item by item.
bool isIdParameter(const char* name)
{
    const QLatin1String n(name);
    return n.endsWith(QLatin1String("Id")) || n == QLatin1String("memberIds");
}

// The two-letter language codes of translator mode.
bool isLanguageParameter(const char* name) { return qstrcmp(name, "lang_a") == 0 || qstrcmp(name, "lang_b") == 0; }

// Checks the form of an id, not whether a record with it exists. From 1 to 200 UTF-16 units are
// accepted, without white space, control or format characters: "a1-b2" passes, while "a1 b2" and
// an empty text fail.
bool isUsableId(const QString& id)
{
    if (id.isEmpty() || id.size() > 200)
        return false;
    for (const QChar c : id) {
        // isSpace alone is not enough. The zero-width space, for one, counts as a format character
        // and not as white space, and it would be invisible in a printed id.
        const QChar::Category category = c.category();
        if (c.isSpace() || category == QChar::Other_Control || category == QChar::Other_Format)
            return false;
    }
    return true;
}

// Checks the shape only: "ru" and "RU" pass, "rus" and "r1" fail, and two letters that name no
// language pass too. The limit of 0x80 is needed because isLetter accepts letters of other
// scripts, so two Cyrillic letters would pass without it.
bool isLanguageCode(const QString& code)
{
    return code.size() == 2
        && std::all_of(code.begin(), code.end(), [](QChar c) { return c.isLetter() && c.unicode() < 0x80; });
}

// Returns a sentence about the first mismatch, or nullopt when the value fits. The value must be
// present and not null; the caller skips the others. The kind is tested before the content, so the
// later checks can count on having a text. For set_theme with the theme "blue" the answer is
// "Invalid argument theme: expected one of light, dark, system".
std::optional<QString> problemWith(const Param& param, const QJsonValue& value)
{
    const QString name = QString::fromUtf8(param.name);
    // Keeps the wording the same for each kind of mismatch. It holds `name` by reference, which
    // works because the lambda is not used after this call ends.
    auto invalid = [&name](const QString& expected) {
        return QStringLiteral("Invalid argument ") + name + QStringLiteral(": expected ") + expected;
    };
    if (qstrcmp(param.type, "integer") == 0)
        return value.isDouble() ? std::nullopt : std::optional<QString>(invalid(QStringLiteral("an integer")));
    // No conversion is tried: the text "true" and the number 1 are both refused.
    if (qstrcmp(param.type, "boolean") == 0)
        return value.isBool() ? std::nullopt : std::optional<QString>(invalid(QStringLiteral("true or false")));
    // An empty list passes, since the loop finds nothing to refuse. For memberIds, a list of "u1"
    // and an empty text fails at the second item as not "a list of ids", while "u1" and the number
    // 5 fail as not "a list of texts".
    if (qstrcmp(param.type, "array") == 0) {
        if (!value.isArray())
            return invalid(QStringLiteral("a list of texts"));
        for (const QJsonValue& item : value.toArray()) {
            if (!item.isString())
                return invalid(QStringLiteral("a list of texts"));
            // Applies to lists of ids only. The `items` of a profile section are free texts and
            // may contain spaces.
            if (isIdParameter(param.name) && !isUsableId(item.toString()))
                return invalid(QStringLiteral("a list of ids"));
        }
        return std::nullopt;
    }
    // Integers, booleans and arrays have returned by now, so a text parameter is what remains.
    if (!value.isString())
        return invalid(QStringLiteral("a text"));
    const QString text = value.toString();
    // The comparison is exact, case included: "public" is refused where the list has "PUBLIC". The
    // message names the allowed values in table order.
    if (!param.allowed.isEmpty() && !param.allowed.contains(text))
        return invalid(QStringLiteral("one of ") + param.allowed.join(QStringLiteral(", ")));
    // In the table no parameter with a list of allowed values has an id or language name, so at
    // most one of these three content checks applies to a value.
    if (isIdParameter(param.name) && !isUsableId(text))
        return invalid(QStringLiteral("an id"));
    if (isLanguageParameter(param.name) && !isLanguageCode(text))
        return invalid(QStringLiteral("a two-letter ISO 639-1 language code"));
    // Free texts such as `content` or `query` arrive here with only their kind checked.
    return std::nullopt;
}

// Finds a tool by its exact name, case included, with nullptr for an unknown one. The exit tool is
// tested first because the table does not hold it; this way it is recognised whichever mode is on.
// The pointer refers to static data, so a caller may keep it but must not delete it.
const Tool* toolNamed(const QString& name)
{
    if (name == QLatin1String(kExitTranslatorMode.name))
        return &kExitTranslatorMode;
    for (const Tool& tool : catalogue())
        if (name == QLatin1String(tool.name))
            return &tool;
    return nullptr;
}

}  // namespace

// Goes through the parameters in table order and reports only the first problem, so of two bad
// values the second shows up after the first is put right. nullopt is also the answer for an
// unknown tool and therefore does not tell whether the tool exists. Arguments that the tool does
// not declare are not looked at.
std::optional<QString> assistantToolArgumentProblem(const QString& tool, const QJsonObject& arguments)
{
    const Tool* found = toolNamed(tool);
    if (!found)
        return std::nullopt;
    for (const Param& param : found->params) {
        const QJsonValue value = arguments.value(QString::fromUtf8(param.name));
        // A missing key reads as undefined, and both it and an explicit null count as left out.
        // Without this step, a `limit` of null for get_notes would be refused as not being an
        // integer.
        if (value.isUndefined() || value.isNull())
            continue;
        if (std::optional<QString> problem = problemWith(param, value))
            return problem;
    }
    return std::nullopt;
}

// In translator mode the list holds exit_translator_mode alone, so the model is offered nothing
// but the way out. Otherwise it holds the whole table in table order, including
// enter_translator_mode. The definitions are built anew on each call, and the list belongs to the
// caller.
std::vector<OrderedJson> assistantToolSchemas(bool translatorMode)
{
    if (translatorMode)
        return {realtimeForm(kExitTranslatorMode)};
    std::vector<OrderedJson> tools;
    // The final size is known, so the vector does not have to grow and move its elements while it
    // is filled.
    tools.reserve(catalogue().size());
    for (const Tool& tool : catalogue())
        tools.push_back(realtimeForm(tool));
    return tools;
}

// Has no translator mode to choose, so exit_translator_mode does not appear in this shape, though
// enter_translator_mode does as part of the table. Names, descriptions, parameters and order match
// assistantToolSchemas(false), because both walk the same table and use the same helpers.
std::vector<OrderedJson> assistantToolSchemasForCompletions()
{
    std::vector<OrderedJson> tools;
    tools.reserve(catalogue().size());
    for (const Tool& tool : catalogue())
        tools.push_back(completionsForm(tool));
    return tools;
}

}  // namespace zorva
