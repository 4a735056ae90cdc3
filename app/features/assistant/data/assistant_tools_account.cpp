/*
 * Implements the assistant's tools for the profile, its sections, sessions, tenants, identity
 * status and local settings. Reading tools pass the server's JSON on, mostly as it came. The tools
 * that change something on the server first build a question, await confirmed() and send the
 * request only after a yes. Settings live in secure storage instead; theme and language changes
 * are saved without a question and then announced through a hook. Exceptions are not caught here:
 * they travel up to execute(), which turns them into an error answer.
 */
#include "app/core/api/dio_client.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/url_escape.h"
#include "app/features/assistant/data/assistant_tools_impl.h"

#include <QJsonArray>

#include <algorithm>
#include <stdexcept>

namespace zorva {

using Impl = AssistantToolsExecutor::Impl;

namespace {

// Tools that need the storage go through here, so a missing service becomes an error answer in
// execute() and not a null dereference.
SecureStorageService& secureOf(const AssistantToolServices& services)
{
    if (!services.secure)
        throw std::runtime_error("SecureStorageService is not available");
    return *services.secure;
}

// For requests that the tool will not carry out even with the user's consent. "ok" is false as in
// declined(), but the error is a sentence telling where to do it by hand.
OrderedJson refusal(const char* text)
{
    OrderedJson answer = OrderedJson::object();
    answer.set(QStringLiteral("ok"), false).set(QStringLiteral("error"), QString::fromUtf8(text));
    return answer;
}

}  // namespace

// ---- profile and sections -------------------------------------------------------------------------

QCoro::Task<OrderedJson> Impl::getProfile(const ToolArguments&)
{
    // The record goes back whole; no member is picked out or renamed.
    const QJsonValue answer = co_await dio().get(QStringLiteral("/profile"));
    co_return OrderedJson(answer);
}

// Builds the request body and the question in one pass, so both list the same fields in the same
// order. Given {"phone": "123", "role": "x"}, the body is {"phone": "123"} and the question shows
// that one change.
QCoro::Task<OrderedJson> Impl::updateProfile(const ToolArguments& a)
{
    // Only the fields the tool offers reach the server, whatever else the model put in.
    static const QString kFields[] = {QStringLiteral("firstName"), QStringLiteral("lastName"), QStringLiteral("phone")};
    OrderedJson body = OrderedJson::object();
    AssistantConfirmation question;
    question.kind = AssistantConfirmKind::updateProfile;
    for (const QString& key : kFields) {
        // A field that was not given stays out of the body altogether, so the request does not
        // mention it.
        if (!a.has(key))
            continue;
        const QJsonValue value = a.values().value(key);
        body.set(key, value);
        question.changes.append({key, value.toString()});
    }
    // The body is built but still unsent at this point; a no leaves the server untouched.
    const bool yes = co_await confirmed(question);
    if (!yes)
        co_return declined();
    RequestBody request(std::move(body));
    const QJsonValue answer = co_await dio().put(QStringLiteral("/profile"), std::move(request));
    co_return OrderedJson(answer);
}

QCoro::Task<OrderedJson> Impl::getSections(const ToolArguments&)
{
    const QJsonValue answer = co_await dio().get(QStringLiteral("/profile-sections"));
    co_return OrderedJson(answer);
}

// Sends {"type", "content": {"items", "freeText"}, "visibility"}, where "freeText" and
// "visibility" are present only if the arguments have them.
QCoro::Task<OrderedJson> Impl::upsertSection(const ToolArguments& a)
{
    const QJsonObject& args = a.values();
    const QJsonValue type = args.value(QStringLiteral("type"));
    OrderedJson content = OrderedJson::object();
    // Without the argument the section is sent with an empty list, so "items" is always there.
    content.set(QStringLiteral("items"),
                args.contains(QStringLiteral("items")) ? args.value(QStringLiteral("items"))
                                                       : QJsonValue(QJsonArray{}));
    if (args.contains(QStringLiteral("freeText")))
        content.set(QStringLiteral("freeText"), args.value(QStringLiteral("freeText")));
    // This list is for the question alone: ["Go", "Rust"] is shown as "Go, Rust", while the
    // request carries the items as they were given.
    QStringList items;
    for (const QJsonValue& item : args.value(QStringLiteral("items")).toArray())
        items << item.toString();
    AssistantConfirmation question;
    question.kind = AssistantConfirmKind::changeSection;
    question.subject = type.toString();
    question.detail = items.join(QStringLiteral(", "));
    const bool yes = co_await confirmed(question);
    if (!yes)
        co_return declined();
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("type"), type).set(QStringLiteral("content"), std::move(content));
    // Left out when not given, so that the request states no visibility the model did not ask for.
    if (args.contains(QStringLiteral("visibility")))
        body.set(QStringLiteral("visibility"), args.value(QStringLiteral("visibility")));
    RequestBody request(std::move(body));
    const QJsonValue answer = co_await dio().put(QStringLiteral("/profile-sections"), std::move(request));
    co_return OrderedJson(answer);
}

// The type serves both as the question's subject and as the last path segment, so what the user
// agrees to is what gets deleted.
QCoro::Task<OrderedJson> Impl::deleteSection(const ToolArguments& a)
{
    const QString type = a.requiredString(QStringLiteral("type"));
    AssistantConfirmation question;
    question.kind = AssistantConfirmKind::deleteSection;
    question.subject = type;
    const bool yes = co_await confirmed(question);
    if (!yes)
        co_return declined();
    // Escaped because the type comes from the model and must stay one path segment. The server's
    // answer is dropped; a failure would have thrown.
    co_await dio().del(QStringLiteral("/profile-sections/") + escapePathSegment(type));
    co_return okAnswer();
}

// ---- account ----------------------------------------------------------------------------------------

QCoro::Task<OrderedJson> Impl::getSessions(const ToolArguments&)
{
    const QJsonValue answer = co_await dio().get(QStringLiteral("/auth/sessions"));
    co_return OrderedJson(answer);
}

// Reads the list, finds the session, asks, then deletes. An id that is not in the list ends before
// any question.
QCoro::Task<OrderedJson> Impl::terminateSession(const ToolArguments& a)
{
    const QString sessionId = a.requiredString(QStringLiteral("sessionId"));
    // Which device it signs out comes from the server's list of the user's sessions.
    QCoro::Task<QJsonArray> reading = dio().get<QJsonArray>(QStringLiteral("/auth/sessions"));
    const QJsonArray sessions = co_await std::move(reading);
    // The iterator points into `sessions`, which stays in the coroutine's frame unchanged until
    // the record has been read.
    const auto session = std::find_if(sessions.begin(), sessions.end(), [&sessionId](const QJsonValue& s) {
        return s.toObject().value(QStringLiteral("id")).toString() == sessionId;
    });
    if (session == sessions.end())
        co_return unknown("unknown_session");
    AssistantConfirmation question;
    question.kind = AssistantConfirmKind::endDeviceSession;
    const QJsonObject record = session->toObject();
    // Device and location come from the server's record, so the model cannot word what the user is
    // shown.
    question.subject = record.value(QStringLiteral("device")).toString().trimmed();
    question.context = record.value(QStringLiteral("location")).toString().trimmed();
    const bool yes = co_await confirmed(question);
    if (!yes)
        co_return declined();
    co_await dio().del(QStringLiteral("/auth/sessions/") + escapePathSegment(sessionId));
    co_return okAnswer();
}

QCoro::Task<OrderedJson> Impl::getCallHistory(const ToolArguments& a)
{
    // 20 entries are asked for when no integer limit is given.
    const std::int64_t limit = a.integerOnly(QStringLiteral("limit")).value_or(20);
    const QJsonValue answer = co_await dio().get(QStringLiteral("/voice/call-history?limit=") + QString::number(limit));
    co_return OrderedJson(answer);
}

// Copies four members per tenant into a new array, so anything else in the server's record stays
// out of the model's answer.
QCoro::Task<OrderedJson> Impl::getTenants(const ToolArguments&)
{
    const QJsonArray tenants = co_await dio().get<QJsonArray>(QStringLiteral("/tenant"));
    static const QString kKeys[] = {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("role"),
                                    QStringLiteral("membersCount")};
    OrderedJson list = OrderedJson::array();
    for (const QJsonValue& element : tenants) {
        const QJsonObject tenant = JsonReader::of(element, QStringLiteral("Tenant")).object();
        OrderedJson row = OrderedJson::object();
        for (const QString& key : kKeys)
            row.set(key, tenant.value(key));
        list.append(std::move(row));
    }
    co_return list;
}

QCoro::Task<OrderedJson> Impl::getKycStatus(const ToolArguments&)
{
    const QJsonValue answer = co_await dio().get(QStringLiteral("/kyc/status"));
    co_return OrderedJson(answer);
}

// ---- settings -------------------------------------------------------------------------------------

QCoro::Task<OrderedJson> Impl::getSettings(const ToolArguments&)
{
    // Read from the device's secure storage, with no server request. A theme or language that was
    // never saved reads as "light" or "ru".
    SecureStorageService& secure = secureOf(services_);
    const std::optional<QString> theme = co_await secure.getThemeMode();
    const std::optional<QString> language = co_await secure.getLanguage();
    const bool biometric = co_await secure.isBiometricEnabled();
    const bool pin = co_await secure.isPinEnabled();
    OrderedJson answer = OrderedJson::object();
    answer.set(QStringLiteral("theme"), theme.value_or(QStringLiteral("light")))
        .set(QStringLiteral("language"), language.value_or(QStringLiteral("ru")))
        .set(QStringLiteral("biometricEnabled"), biometric)
        .set(QStringLiteral("pinEnabled"), pin);
    co_return answer;
}

// Saves first and tells the hook after, so a failed save does not leave the screen showing a theme
// that was not stored.
QCoro::Task<OrderedJson> Impl::setTheme(const ToolArguments& a)
{
    const QString theme = a.requiredString(QStringLiteral("theme"));
    co_await secureOf(services_).saveThemeMode(theme);
    // The hook is optional; without it the choice is just saved.
    if (hooks_.onThemeChanged)
        hooks_.onThemeChanged(theme);
    OrderedJson answer = okAnswer();
    answer.set(QStringLiteral("theme"), theme);
    co_return answer;
}

// Follows the same order as setTheme(): the hook runs once the language is stored.
QCoro::Task<OrderedJson> Impl::setLanguage(const ToolArguments& a)
{
    const QString language = a.requiredString(QStringLiteral("language"));
    co_await secureOf(services_).saveLanguage(language);
    if (hooks_.onLanguageChanged)
        hooks_.onLanguageChanged(language);
    OrderedJson answer = okAnswer();
    answer.set(QStringLiteral("language"), language);
    co_return answer;
}

// Works in one direction only. True is refused before any question, false is asked about and then
// stored, and a missing value is an error, since guessing either way would act on something the
// model did not say.
QCoro::Task<OrderedJson> Impl::setBiometric(const ToolArguments& a)
{
    const std::optional<bool> enabled = a.optionalBool(QStringLiteral("enabled"));
    // The message reaches the model through failureText() in execute().
    if (!enabled)
        throw JsonDecodeError(QStringLiteral("Invalid argument enabled: expected a boolean"));
    if (*enabled)
        co_return refusal("Enabling biometrics requires user authentication. Please go to Settings to enable it.");
    AssistantConfirmation question;
    question.kind = AssistantConfirmKind::biometricsOff;
    const bool yes = co_await confirmed(question);
    if (!yes)
        co_return declined();
    co_await secureOf(services_).setBiometricEnabled(false);
    OrderedJson answer = okAnswer();
    answer.set(QStringLiteral("biometricEnabled"), false);
    co_return answer;
}

// Answers without reading its arguments, asking the user or touching the storage, so no call to it
// can change the PIN.
QCoro::Task<OrderedJson> Impl::disablePin(const ToolArguments&)
{
    co_return refusal("Disabling the PIN requires user authentication. Please go to Settings to turn it off.");
}

}  // namespace zorva
