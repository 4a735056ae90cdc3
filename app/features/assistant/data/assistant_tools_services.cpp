/*
 * Implements the assistant tools that depend on services: paid web search, the analyst chat, the
 * wallet, release notes, the agent and the notifications of other applications. The handlers are
 * coroutines that await a service and pack the outcome into an OrderedJson. Those that spend, send
 * or change something first put a question to the user through confirmed(), and on a no they
 * return declined() before the action goes out. Wallet, release notes, agent and reply handlers
 * turn a std::exception into an error answer, while the others let a failing request reach their
 * caller. The services in services_ and the hooks in hooks_ may be unset, so they are tested
 * before use.
 */
#include "app/core/api/dio_client.h"
#include "app/core/services/update_check_service.h"
#include "app/core/utils/json_reader.h"
#include "app/features/assistant/data/agent_client.h"
#include "app/features/assistant/data/assistant_tools_impl.h"
#include "app/features/billing/domain/billing_repository.h"

#include <QJsonArray>
#include <QLoggingCategory>

#include <algorithm>
#include <stdexcept>

Q_DECLARE_LOGGING_CATEGORY(lcAssistantTools)

namespace zorva {

using Impl = AssistantToolsExecutor::Impl;

namespace {

// Turns an unset repository into an exception, so the wallet handlers need no null check of their
// own. Call it inside their try block: the catch there makes it an ordinary failure answer.
BillingRepository& billingOf(const AssistantToolServices& services)
{
    if (!services.billing)
        throw std::runtime_error("BillingRepository is not available");
    return *services.billing;
}

// Pairs a fixed code, which tells the model which step failed, with the text of the exception. The
// code is read as Latin-1, so keep it to plain ASCII literals. webSearch uses it too, when the
// price cannot be had.
OrderedJson walletFailure(const char* code, const std::exception& failure)
{
    OrderedJson answer = OrderedJson::object();
    answer.set(QStringLiteral("error"), QString::fromLatin1(code))
        .set(QStringLiteral("details"), Impl::failureText(failure));
    return answer;
}

OrderedJson stringsOf(const QStringList& list)
{
    // Starting from an explicit array makes an empty list come out as [] and keeps the order of
    // the strings.
    OrderedJson out = OrderedJson::array();
    for (const QString& s : list)
        out.append(s);
    return out;
}

}  // namespace

// ---- research and analyst -------------------------------------------------------------------------

QCoro::Task<OrderedJson> Impl::webSearch(const ToolArguments& a)
{
    const QString query = a.string(QStringLiteral("query"));
    // Every search is paid from the wallet: the user sees the price and the balance first.
    AssistantConfirmation question;
    question.kind = AssistantConfirmKind::webSearch;
    question.detail = query;
    // The try covers the pricing alone. Without a price the user could not judge the cost, so the
    // search ends here with price_unavailable and no question is asked. A failure of the search
    // request further down is not caught and goes to the caller.
    try {
        QCoro::Task<std::optional<AssistantCharge>> pricing = chargeFor(QStringLiteral("web_search"));
        question.charge = co_await std::move(pricing);
    } catch (const std::exception& failure) {
        co_return walletFailure("price_unavailable", failure);
    }
    const bool yes = co_await confirmed(question);
    if (!yes)
        co_return declined();
    // Built only after the yes, so a declined search sends no search request.
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("query"), query);
    RequestBody request(std::move(body));
    const QJsonObject answer =
        co_await dio().post<QJsonObject>(QStringLiteral("/assistant/web-search"), std::move(request));
    // A missing or non-array "citations" reads as an empty array, and then no link is reported.
    // Otherwise only the first citation becomes the link action, titled with the query cut by
    // cut(query, 40); the model still receives the whole answer.
    const QJsonArray citations = answer.value(QStringLiteral("citations")).toArray();
    if (!citations.isEmpty())
        report(
            AssistantAction{AssistantActionType::webLink, citations.first().toString(), cut(query, 40), std::nullopt});
    co_return OrderedJson(answer);
}

QCoro::Task<OrderedJson> Impl::askAnalyst(const ToolArguments& a)
{
    const QString question = a.string(QStringLiteral("question"));
    // Tested before the question, so the user is not asked to approve a message that cannot be
    // sent over a closed connection.
    if (!messenger().isConnected())
        co_return notConnected();
    AssistantConfirmation asking;
    asking.kind = AssistantConfirmKind::askAnalyst;
    asking.detail = question;
    const bool yes = co_await confirmed(asking);
    if (!yes)
        co_return declined();
    // The conversation is requested only after the yes. This call carries no question; it supplies
    // the id under which the messenger then sends it.
    const QJsonObject opened = co_await dio().post<QJsonObject>(QStringLiteral("/messenger/ai-analyst"));
    const QString conversationId =
        JsonReader(opened, QStringLiteral("AnalystConversation")).requiredString(QStringLiteral("conversationId"));
    // The analyst's reply is not awaited here. The answer only says that the task was sent, and
    // the model fetches the outcome later through getAnalystResult.
    messenger().sendMessage(conversationId, question, QStringLiteral("assistant"));
    OrderedJson answer = okAnswer();
    answer.set(QStringLiteral("conversationId"), conversationId)
        .set(QStringLiteral("message"),
             "Task sent to AI Analyst. The result will appear in the AI Analyst chat in Messages.");
    co_return answer;
}

QCoro::Task<OrderedJson> Impl::getAnalystResult(const ToolArguments&)
{
    // Asks for the latest result without naming a conversation, so the reply is not matched to the
    // id that askAnalyst returned.
    const QJsonObject latest = co_await dio().get<QJsonObject>(QStringLiteral("/ai-analyst/latest"));
    const QJsonValue text = latest.value(QStringLiteral("text"));
    OrderedJson answer = okAnswer();
    // A missing, non-string or empty text all count as "nothing yet", which is an ok answer with a
    // null result and not an error.
    if (text.isString() && !text.toString().isEmpty()) {
        const QString result = text.toString();
        // Keeps the answer to the model short. A text of 500 UTF-16 units passes whole; one of 501
        // is cut to 500 and gets "...", 503 in all.
        answer.set(QStringLiteral("result"), result.size() > 500 ? result.left(500) + QStringLiteral("...") : result)
            .set(QStringLiteral("createdAt"), latest.value(QStringLiteral("createdAt")));
    } else {
        answer.set(QStringLiteral("result"), nullptr)
            .set(QStringLiteral("message"), "No analyst response yet. The task may still be processing.");
    }
    co_return answer;
}

// ---- wallet ---------------------------------------------------------------------------------------

QCoro::Task<OrderedJson> Impl::getBalance(const ToolArguments&)
{
    try {
        const WalletBalanceEntity balance = co_await billingOf(services_).getBalance();
        OrderedJson answer = OrderedJson::object();
        // Only the number of recent transactions goes to the model here; listRecentTransactions
        // delivers the rows themselves.
        answer.set(QStringLiteral("balanceMicroZrv"), balance.balanceMicroZrv)
            .set(QStringLiteral("balancePlanck"), balance.balancePlanck)
            .set(QStringLiteral("recentTxCount"), static_cast<int>(balance.recentTx.size()));
        co_return answer;
    } catch (const std::exception& failure) {
        co_return walletFailure("failed_to_get_balance", failure);
    }
}

QCoro::Task<OrderedJson> Impl::getPackages(const ToolArguments&)
{
    try {
        const QList<BillingPackageEntity> packages = co_await billingOf(services_).getPackages();
        OrderedJson list = OrderedJson::array();
        // The label falls back from "ru" to "en" to the package id, so a package with no labels
        // still has a name. A label map with only "en" gives the English text.
        for (const BillingPackageEntity& p : packages) {
            // Russian first, whatever the UI language.
            const QString label = p.label.value(QStringLiteral("ru"), p.label.value(QStringLiteral("en"), p.id));
            // Highlights have no third fallback: with neither language present the row gets an
            // empty array. The test is for the key, so a "ru" entry with an empty list still wins
            // over "en".
            const QStringList highlights = p.highlights.contains(QStringLiteral("ru"))
                ? p.highlights.value(QStringLiteral("ru"))
                : p.highlights.value(QStringLiteral("en"));
            OrderedJson row = OrderedJson::object();
            // The price is converted to double before the division to keep the cents: 499 becomes
            // 4.99, where integer division would give 4.
            row.set(QStringLiteral("id"), p.id)
                .set(QStringLiteral("label"), label)
                .set(QStringLiteral("priceEur"), static_cast<double>(p.priceEurCents) / 100.0)
                .set(QStringLiteral("highlights"), stringsOf(highlights));
            list.append(std::move(row));
        }
        co_return list;
    } catch (const std::exception& failure) {
        co_return walletFailure("failed_to_get_packages", failure);
    }
}

QCoro::Task<OrderedJson> Impl::listRecentTransactions(const ToolArguments& a)
{
    try {
        // A missing limit means 10, and a given one is forced into 1 to 50: 0 becomes 1 and 200
        // becomes 50.
        const std::int64_t limit = std::clamp<std::int64_t>(a.integerOnly(QStringLiteral("limit")).value_or(10), 1, 50);
        // The limit is not passed to the repository. The list is cut here and not sorted, so which
        // rows count as recent rests on the order getTransactions returns.
        const QList<BillingTransactionEntity> all = co_await billingOf(services_).getTransactions();
        OrderedJson list = OrderedJson::array();
        // Both bounds are needed: with 3 transactions and a limit of 10 the loop must stop at 3.
        for (qsizetype i = 0; i < all.size() && i < limit; ++i) {
            const BillingTransactionEntity& t = all[i];
            OrderedJson row = OrderedJson::object();
            row.set(QStringLiteral("type"), t.type)
                .set(QStringLiteral("amountPlanck"), t.amountPlanck)
                .set(QStringLiteral("featureKey"), t.featureKey)
                .set(QStringLiteral("createdAt"), t.createdAt);
            list.append(std::move(row));
        }
        co_return list;
    } catch (const std::exception& failure) {
        co_return walletFailure("failed_to_list_transactions", failure);
    }
}

QCoro::Task<OrderedJson> Impl::toggleFeature(const ToolArguments& a)
{
    try {
        const std::optional<QString> key = a.optionalString(QStringLiteral("featureKey"));
        // Kept optional so that an explicit false, which switches the feature off, differs from a
        // missing argument, which is refused below.
        const std::optional<bool> enabled = a.optionalBool(QStringLiteral("enabled"));
        if (!key || !enabled) {
            OrderedJson answer = OrderedJson::object();
            answer.set(QStringLiteral("error"), "invalid_args")
                .set(QStringLiteral("details"), "featureKey and enabled are required");
            co_return answer;
        }
        AssistantConfirmation question;
        // The wording of the question depends on the direction of the switch, so it is chosen
        // after both arguments are known to be present.
        question.kind = *enabled ? AssistantConfirmKind::featureOn : AssistantConfirmKind::featureOff;
        question.subject = *key;
        const bool yes = co_await confirmed(question);
        if (!yes)
            co_return declined();
        const FeatureToggleEntity toggle = co_await billingOf(services_).setToggle(*key, *enabled);
        OrderedJson answer = okAnswer();
        // Reports the state the repository returned, not the one requested, so the model sees what
        // setToggle answered with.
        answer.set(QStringLiteral("featureKey"), toggle.featureKey).set(QStringLiteral("enabled"), toggle.enabled);
        co_return answer;
    } catch (const std::exception& failure) {
        co_return walletFailure("failed_to_toggle", failure);
    }
}

// ---- release notes --------------------------------------------------------------------------------

QCoro::Task<OrderedJson> Impl::getReleaseNotes(const ToolArguments& a)
{
    const std::optional<QString> given = a.optionalString(QStringLiteral("version"));
    try {
        // Thrown inside the try so that a missing service ends as failed_to_get_release_notes with
        // details, like other exceptions from the check.
        if (!services_.updates)
            throw std::runtime_error("UpdateCheckService is not available");
        const std::optional<UpdateInfo> info = co_await services_.updates->checkForUpdate();
        // An empty result is kept apart from an exception: it has its own error code and carries
        // no details.
        if (!info)
            co_return errorAnswer(QStringLiteral("version_endpoint_unreachable"));
        // Without a language hook the notes are asked for in Russian.
        const QString language = hooks_.currentLanguage ? hooks_.currentLanguage() : QStringLiteral("ru");
        // A version of blanks counts as none given, and then the latest version is looked up. "
        // 1.4.0 " is trimmed to "1.4.0" before the search.
        const QString version = given ? given->trimmed() : QString();
        const QString requested = version.isEmpty() ? info->latestVersion : version;
        // The match is on the exact string, so "1.4" does not find "1.4.0".
        const auto entry = std::find_if(info->releases.begin(), info->releases.end(),
                                        [&requested](const ReleaseEntry& r) { return r.version == requested; });
        const bool found = entry != info->releases.end();
        OrderedJson answer = OrderedJson::object();
        answer.set(QStringLiteral("currentVersion"), info->currentVersion)
            .set(QStringLiteral("latestVersion"), info->latestVersion)
            .set(QStringLiteral("updateAvailable"), info->updateAvailable)
            .set(QStringLiteral("requestedVersion"), requested)
            .set(QStringLiteral("found"), found);
        // entry may be dereferenced only when found is true; otherwise it is the end iterator. A
        // miss is still a normal answer, with found set to false and no version, date or notes.
        if (found)
            answer.set(QStringLiteral("version"), entry->version)
                .set(QStringLiteral("date"), entry->date)
                .set(QStringLiteral("notes"), entry->notesFor(language));
        OrderedJson recent = OrderedJson::array();
        // Lists at most the first five releases in the order received. It is added on a miss too,
        // so the model can name versions that do exist.
        for (std::size_t i = 0; i < info->releases.size() && i < 5; ++i) {
            OrderedJson row = OrderedJson::object();
            row.set(QStringLiteral("version"), info->releases[i].version)
                .set(QStringLiteral("date"), info->releases[i].date);
            recent.append(std::move(row));
        }
        answer.set(QStringLiteral("recentVersions"), std::move(recent));
        co_return answer;
    } catch (const std::exception& failure) {
        OrderedJson answer = OrderedJson::object();
        answer.set(QStringLiteral("error"), "failed_to_get_release_notes")
            .set(QStringLiteral("details"), failureText(failure));
        co_return answer;
    }
}

// ---- agent ----------------------------------------------------------------------------------------

QCoro::Task<OrderedJson> Impl::agentTask(const ToolArguments& a)
{
    const QString goal = a.string(QStringLiteral("goal"));
    // Refused before the question, since there would be nothing to show the user for approval.
    if (goal.isEmpty())
        co_return errorAnswer(QStringLiteral("goal is required"));
    try {
        AssistantConfirmation question;
        question.kind = AssistantConfirmKind::agentTask;
        question.detail = goal;
        const bool yes = co_await confirmed(question);
        if (!yes)
            co_return declined();
        if (!services_.agent)
            throw std::runtime_error("AgentClient is not available");
        // With no hook or no stored id, the agent is run without an earlier conversation.
        const std::optional<QString> previous =
            hooks_.getAgentConversationId ? hooks_.getAgentConversationId() : std::nullopt;
        const AgentRunResult result = co_await services_.agent->runAgent(goal, previous);
        // The next agent_task of this screen continues the same agent conversation.
        std::optional<QString> next = result.conversationId;
        // When the run returns no id, the hook is read again instead of reusing previous, so an id
        // stored while the run was awaited is not replaced by an older one.
        if (!next && hooks_.getAgentConversationId)
            next = hooks_.getAgentConversationId();
        // Written only when an id is known; a run without one leaves the stored id alone.
        if (next && hooks_.setAgentConversationId)
            hooks_.setAgentConversationId(*next);
        OrderedJson answer = OrderedJson::object();
        // An aborted run is not treated as an error: its text is passed on with the flag, and the
        // model has to look at the flag.
        answer.set(QStringLiteral("finalText"), result.finalText).set(QStringLiteral("aborted"), result.aborted);
        co_return answer;
    } catch (const std::exception& failure) {
        const QString text = failureText(failure);
        qCDebug(lcAssistantTools).noquote() << "[Assistant] agent_task error: " + text;
        // The text of the failure itself serves as the error here, unlike the wallet tools, which
        // pair a fixed code with details.
        co_return errorAnswer(text);
    }
}

// ---- notifications of other applications ----------------------------------------------------------

QCoro::Task<OrderedJson> Impl::messengerReadRecent(const ToolArguments& a)
{
    const std::optional<QString> app = a.optionalString(QStringLiteral("app"));
    const std::optional<QString> sender = a.optionalString(QStringLiteral("sender"));
    // The model is told the bounds; the listener is not asked for more than they allow.
    const int since = static_cast<int>(
        std::clamp<std::int64_t>(a.cutToInteger(QStringLiteral("since_minutes")).value_or(120), 1, 1440));
    // Both numbers are clamped as 64-bit values before the cast, so a huge argument cannot wrap
    // around in int. A limit of 1000 becomes 50 and a missing one 20; a since_minutes of 5000
    // becomes 1440, one day, and a missing one 120.
    const int limit =
        static_cast<int>(std::clamp<std::int64_t>(a.cutToInteger(QStringLiteral("limit")).value_or(20), 1, 50));
    // There is no try block in this handler, so this exception goes to the caller.
    if (!services_.notifications)
        throw std::runtime_error("notification access is not available on this device");
    const bool granted = co_await services_.notifications->isGranted();
    // Missing permission is an expected state, so it is answered with a code and a hint, in
    // Russian, telling the model to ask the user for access to notifications.
    if (!granted) {
        OrderedJson answer = OrderedJson::object();
        answer.set(QStringLiteral("error"), "notification_access_not_granted")
            .set(QStringLiteral("hint"), "Скажи пользователю что нужно дать доступ к уведомлениям");
        co_return answer;
    }
    // app and sender stay optional on the way to the listener, so an omitted filter is passed as
    // absent and not as an empty string.
    const QList<OrderedJson> items = co_await services_.notifications->recent(app, sender, since, limit);
    OrderedJson list = OrderedJson::array();
    for (const OrderedJson& item : items)
        list.append(item);
    OrderedJson answer = OrderedJson::object();
    answer.set(QStringLiteral("items"), std::move(list));
    co_return answer;
}

QCoro::Task<OrderedJson> Impl::messengerReply(const ToolArguments& a)
{
    const QString key = a.string(QStringLiteral("notification_key"));
    const QString text = a.string(QStringLiteral("text"));
    OrderedJson answer = OrderedJson::object();
    // Both are needed: the key picks the notification and the text is what is sent. The check
    // comes first so that the user is not asked about a reply that could not go out.
    if (key.isEmpty() || text.isEmpty()) {
        answer.set(QStringLiteral("ok"), false).set(QStringLiteral("error"), "missing notification_key or text");
        co_return answer;
    }
    AssistantConfirmation question;
    question.kind = AssistantConfirmKind::replyNotification;
    // The user is shown the text of the reply; the key is not put in the question.
    question.detail = text;
    const bool yes = co_await confirmed(question);
    if (!yes)
        co_return declined();
    try {
        // Inside the try, so here a missing listener becomes an answer with ok set to false, where
        // messengerReadRecent throws.
        if (!services_.notifications)
            throw std::runtime_error("notification access is not available on this device");
        co_await services_.notifications->reply(key, text);
        co_return okAnswer();
    } catch (const std::exception& failure) {
        // answer is still empty at this point, because the branch that filled it above has already
        // returned.
        answer.set(QStringLiteral("ok"), false).set(QStringLiteral("error"), failureText(failure));
        co_return answer;
    }
}

}  // namespace zorva
