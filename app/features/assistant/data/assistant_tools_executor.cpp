/*
 * Runs the assistant's tools by name and gives each result back as text for the model. execute()
 * finds the member function in a table, checks the arguments against the catalogue, awaits the
 * tool and turns exceptions into error answers. Tools that act on other people resolve the id
 * through the server, build a question from that record and go on only after confirmed() gives
 * true. The services, hooks and callbacks sit in an Impl that each running call shares, so calls
 * outlive the executor. The shared helpers come first, then the session, messenger, contact and
 * group tools.
 */
#include "app/features/assistant/data/assistant_tools_executor.h"

#include "app/core/api/api_exception.h"
#include "app/core/api/dio_client.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/url_escape.h"
#include "app/features/assistant/data/assistant_tools_impl.h"
#include "app/features/assistant/domain/assistant_tool_catalogue.h"
#include "app/features/assistant/domain/assistant_tool_shapes.h"
#include "app/features/billing/domain/billing_repository.h"

#include <QJsonArray>
#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

Q_LOGGING_CATEGORY(lcAssistantTools, "zorva.assistant.tools")

namespace zorva {

using Impl = AssistantToolsExecutor::Impl;

namespace {

// Ties a tool's public name to the Impl member that runs it. Adding a tool means adding an entry
// here and raising the array's size.
struct ToolEntry {
    const char* name;
    Impl::Tool run;
};

// The names in the order they are matched; "end_session" is answered apart (its answer is the
// screen's own text).
const std::array<ToolEntry, 52> kTools{{
    {"web_search", &Impl::webSearch},
    {"set_preferred_name", &Impl::setPreferredName},
    {"get_profile", &Impl::getProfile},
    {"update_profile", &Impl::updateProfile},
    {"get_sections", &Impl::getSections},
    {"upsert_section", &Impl::upsertSection},
    {"delete_section", &Impl::deleteSection},
    {"search_contacts", &Impl::searchContacts},
    {"get_conversations", &Impl::getConversations},
    {"get_messages", &Impl::getMessages},
    {"send_message", &Impl::sendMessage},
    {"delete_last_own_message", &Impl::deleteLastOwnMessage},
    {"get_notes", &Impl::getNotes},
    {"create_note", &Impl::createNote},
    {"delete_note", &Impl::deleteNote},
    {"get_events", &Impl::getEvents},
    {"create_event", &Impl::createEvent},
    {"delete_event", &Impl::deleteEvent},
    {"get_contacts", &Impl::getContacts},
    {"send_contact_request", &Impl::sendContactRequest},
    {"get_contact_requests", &Impl::getContactRequests},
    {"respond_contact_request", &Impl::respondContactRequest},
    {"delete_contact", &Impl::deleteContact},
    {"block_contact", &Impl::blockContact},
    {"get_call_history", &Impl::getCallHistory},
    {"get_sessions", &Impl::getSessions},
    {"terminate_session", &Impl::terminateSession},
    {"create_group", &Impl::createGroup},
    {"manage_group_members", &Impl::manageGroupMembers},
    {"get_tenants", &Impl::getTenants},
    {"get_kyc_status", &Impl::getKycStatus},
    {"react_to_message", &Impl::reactToMessage},
    {"forward_message", &Impl::forwardMessage},
    {"get_settings", &Impl::getSettings},
    {"set_theme", &Impl::setTheme},
    {"set_language", &Impl::setLanguage},
    {"set_biometric", &Impl::setBiometric},
    {"disable_pin", &Impl::disablePin},
    {"ask_analyst", &Impl::askAnalyst},
    {"get_analyst_result", &Impl::getAnalystResult},
    {"get_balance", &Impl::getBalance},
    {"get_packages", &Impl::getPackages},
    {"list_recent_transactions", &Impl::listRecentTransactions},
    {"toggle_feature", &Impl::toggleFeature},
    {"get_release_notes", &Impl::getReleaseNotes},
    {"agent_task", &Impl::agentTask},
    {"messenger_read_recent", &Impl::messengerReadRecent},
    {"messenger_reply", &Impl::messengerReply},
    {"check_mail", &Impl::checkMail},
    {"read_mail", &Impl::readMail},
    {"send_mail", &Impl::sendMail},
    {"create_mail_app_password", &Impl::createMailAppPassword},
}};

// Kept out of the table because its hook returns finished text, while table tools return JSON that
// still has to be written out.
const QString kEndSession = QStringLiteral("end_session");

// Does not trim, so callers that show the text to the user trim it themselves where it matters.
QString textOf(const QJsonValue& value) { return value.isString() ? value.toString() : QString(); }

}  // namespace

// ---- the executor ---------------------------------------------------------------------------

AssistantToolsExecutor::AssistantToolsExecutor(AssistantToolServices services, AssistantSessionHooks hooks,
                                               OnAction onAction, AssistantConfirm confirm)
    : impl_(std::make_shared<Impl>(std::move(services), std::move(hooks), std::move(onAction), std::move(confirm)))
{
}

// Gives up one share of the Impl. A call still running holds its own share, so its tool can
// finish.
AssistantToolsExecutor::~AssistantToolsExecutor() = default;

// "end_session" comes first, then the table's 52 names in their order, 53 in all.
QStringList AssistantToolsExecutor::knownTools()
{
    QStringList names{kEndSession};
    for (const ToolEntry& entry : kTools)
        names << QLatin1String(entry.name);
    return names;
}

QStringList AssistantToolsExecutor::paidTools() { return {QStringLiteral("web_search")}; }

// Gives {"error": "invalid_args", "details": problem} as text, the answer for a call stopped
// before its tool ran.
QString AssistantToolsExecutor::invalidArguments(const QString& problem)
{
    OrderedJson refusal = OrderedJson::object();
    refusal.set(QStringLiteral("error"), "invalid_args").set(QStringLiteral("details"), problem);
    return QString::fromUtf8(refusal.toJson());
}

// A linear search by exact, case-sensitive name. "end_session" is not in the table and would give
// nullptr, so execute() has to test for it first.
Impl::Tool Impl::find(const QString& name)
{
    for (const ToolEntry& entry : kTools)
        if (name == QLatin1String(entry.name))
            return entry.run;
    return nullptr;
}

// Both parameters are taken by value because the coroutine may be suspended long after the
// caller's own copies are gone.
QCoro::Task<QString> AssistantToolsExecutor::execute(QString name, ToolArguments args)
{
    // The call keeps the tools alive, so the executor may go away while it runs.
    const std::shared_ptr<Impl> self = impl_;
    // Everything from here on answers with text: a tool reports trouble by throwing, and the
    // handlers below make it an error answer the model can read.
    try {
        if (name == kEndSession) {
            if (!self->hooks_.endSession)
                throw std::runtime_error("the session cannot be ended from here");
            // Caught below like a tool's own failure, so the model gets this sentence as the
            // "error".
            QString answer = co_await self->hooks_.endSession();
            co_return answer;
        }
        const Impl::Tool tool = Impl::find(name);
        // This answer is plain text and not JSON, unlike the other error answers.
        if (!tool)
            co_return QStringLiteral("Unknown tool: ") + name;
        // A value the catalogue does not allow stops the call before anything is asked or sent.
        if (const std::optional<QString> problem = assistantToolArgumentProblem(name, args.values()))
            co_return invalidArguments(*problem);
        // The tool takes its arguments by reference; `args` lives in this frame, which stays
        // suspended until the tool has ended. The pointer is taken with get() because shared_ptr
        // has no `->*`.
        const OrderedJson answer = co_await (self.get()->*tool)(args);
        co_return QString::fromUtf8(answer.toJson());
    } catch (const std::exception& failure) {
        // Logs the tool's name but neither its arguments nor the failure's text, which could hold
        // the user's messages.
        qCDebug(lcAssistantTools).noquote() << "[Assistant] tool" << name << "failed";
        co_return QString::fromUtf8(Impl::errorAnswer(Impl::failureText(failure)).toJson());
    } catch (...) {
        // Reached by exceptions that do not derive from std::exception and so carry no text to
        // pass on.
        co_return QString::fromUtf8(Impl::errorAnswer(QStringLiteral("unknown failure")).toJson());
    }
}

// ---- shared helpers ---------------------------------------------------------------------------

OrderedJson Impl::okAnswer()
{
    // Returns a new object on each call, so tools can add their own members to it.
    OrderedJson answer = OrderedJson::object();
    answer.set(QStringLiteral("ok"), true);
    return answer;
}

// Has just the "error" member; the answers for a refusal, a lost connection or an unknown id also
// carry "ok": false.
OrderedJson Impl::errorAnswer(const QString& text)
{
    OrderedJson answer = OrderedJson::object();
    answer.set(QStringLiteral("error"), text);
    return answer;
}

// The common answer after confirmed() gives false. It also covers a prompt that is not there or
// failed, so the model sees one code for each of them.
OrderedJson Impl::declined()
{
    OrderedJson answer = OrderedJson::object();
    answer.set(QStringLiteral("ok"), false).set(QStringLiteral("error"), "declined_by_user");
    return answer;
}

// Given before the user is asked, so nobody confirms a message that could not go out.
OrderedJson Impl::notConnected()
{
    OrderedJson answer = OrderedJson::object();
    answer.set(QStringLiteral("ok"), false).set(QStringLiteral("error"), "not_connected");
    return answer;
}

// Takes a fixed code such as "unknown_user", for ids that the server's own records do not contain.
OrderedJson Impl::unknown(const char* code)
{
    OrderedJson answer = OrderedJson::object();
    answer.set(QStringLiteral("ok"), false).set(QStringLiteral("error"), QString::fromLatin1(code));
    return answer;
}

// The specific types are tried first because their own texts are wanted in place of what(), which
// serves for the rest.
QString Impl::failureText(const std::exception& failure)
{
    if (const auto* api = dynamic_cast<const ApiException*>(&failure))
        return api->toString();
    if (const auto* decode = dynamic_cast<const JsonDecodeError*>(&failure))
        return decode->message();
    return QString::fromUtf8(failure.what());
}

// Counts UTF-16 units and adds no mark: cut("abcdef", 4) gives "abcd", and text of at most
// `length` comes back whole.
QString Impl::cut(const QString& text, int length) { return text.size() > length ? text.left(length) : text; }

// True comes only from an answered prompt. Without a callback, or when the prompt throws a
// std::exception, the result is false, so a tool that checks it stops before acting.
QCoro::Task<bool> Impl::confirmed(AssistantConfirmation question)
{
    if (!confirm_)
        co_return false;
    try {
        // The task is held in a named local and then moved into the await, the pattern used for
        // inner coroutines throughout these helpers.
        QCoro::Task<bool> asking = confirm_(std::move(question));
        const bool yes = co_await std::move(asking);
        co_return yes;
    } catch (const std::exception&) {
        // A prompt that could not be shown is no consent.
        co_return false;
    }
}

// `recipients` must be a local here: the inner coroutine is its member function and uses it until
// the await ends.
QCoro::Task<std::optional<AssistantRecipient>> Impl::conversationOf(QString id)
{
    AssistantRecipients recipients(dio());
    QCoro::Task<std::optional<AssistantRecipient>> reading = recipients.conversation(std::move(id));
    std::optional<AssistantRecipient> found = co_await std::move(reading);
    co_return found;
}

// Like conversationOf(), keeps `recipients` in its own frame for as long as the lookup runs.
QCoro::Task<std::optional<AssistantRecipient>> Impl::userOf(QString id)
{
    AssistantRecipients recipients(dio());
    QCoro::Task<std::optional<AssistantRecipient>> reading = recipients.user(std::move(id));
    std::optional<AssistantRecipient> found = co_await std::move(reading);
    co_return found;
}

// Fills what a recipient determines: name, avatar and whether it is the user's own saved messages.
// `detail` and `context` stay empty for the caller to set.
AssistantConfirmation Impl::questionAbout(AssistantConfirmKind kind, const AssistantRecipient& recipient)
{
    AssistantConfirmation question;
    question.kind = kind;
    question.subject = recipient.name;
    question.avatarUrl = recipient.avatarUrl;
    question.toSelf = recipient.self;
    return question;
}

// Resolves the id first and gives none for one outside the user's conversations, so a question
// naming an unknown target cannot be built. `detail` is what will be sent, reacted with or
// deleted.
QCoro::Task<std::optional<AssistantConfirmation>> Impl::aboutConversation(AssistantConfirmKind kind, QString id,
                                                                          QString detail)
{
    QCoro::Task<std::optional<AssistantRecipient>> reading = conversationOf(std::move(id));
    const std::optional<AssistantRecipient> conversation = co_await std::move(reading);
    if (!conversation)
        co_return std::nullopt;
    AssistantConfirmation question = questionAbout(kind, *conversation);
    question.detail = std::move(detail);
    co_return question;
}

// The counterpart for people: the subject is the name in the server's profile, and none means the
// server knows no such user.
QCoro::Task<std::optional<AssistantConfirmation>> Impl::aboutUser(AssistantConfirmKind kind, QString id)
{
    QCoro::Task<std::optional<AssistantRecipient>> reading = userOf(std::move(id));
    const std::optional<AssistantRecipient> user = co_await std::move(reading);
    if (!user)
        co_return std::nullopt;
    co_return questionAbout(kind, *user);
}

// Looks the ids up one after another, with a request for each, and gives up at the first that is
// empty, no string or unknown. An empty array gives an empty list, not none, so callers must tell
// the two apart. The names keep the order of the ids.
QCoro::Task<std::optional<QStringList>> Impl::userNames(QJsonArray ids)
{
    QStringList names;
    for (const QJsonValue& id : ids) {
        // Checked before the request, so a malformed id costs no round trip.
        if (!id.isString() || id.toString().isEmpty())
            co_return std::nullopt;
        QCoro::Task<std::optional<AssistantRecipient>> reading = userOf(id.toString());
        const std::optional<AssistantRecipient> user = co_await std::move(reading);
        if (!user)
            co_return std::nullopt;
        names << user->name;
    }
    co_return names;
}

// Reads the price first and the balance only when the feature has one; none means the pricebook
// has no such key.
QCoro::Task<std::optional<AssistantCharge>> Impl::chargeFor(QString featureKey)
{
    if (!services_.billing)
        throw std::runtime_error("BillingRepository is not available");
    BillingRepository& billing = *services_.billing;
    QCoro::Task<QList<PricebookItemEntity>> readingPrices = billing.getPricebook();
    const QList<PricebookItemEntity> prices = co_await std::move(readingPrices);
    // `prices` is not changed after this, so `item` stays good across the await for the balance
    // below.
    const auto item = std::find_if(prices.begin(), prices.end(),
                                   [&featureKey](const PricebookItemEntity& p) { return p.featureKey == featureKey; });
    if (item == prices.end())
        co_return std::nullopt;
    QCoro::Task<WalletBalanceEntity> readingBalance = billing.getBalance();
    const WalletBalanceEntity balance = co_await std::move(readingBalance);
    // Puts price and balance in one value; the cost is not worked out here, the unit price and the
    // multiplier are passed on as they are.
    co_return AssistantCharge{item->featureKey, item->unit, item->costUsdPerUnit, item->markupMultiplier,
                              balance.balanceMicroZrv};
}

// Tools call this after the act itself. Without a callback the action is simply not announced.
void Impl::report(AssistantAction action) const
{
    if (onAction_)
        onAction_(action);
}

// Tools fetch the client through here, so a missing one ends the call as an error answer.
DioClient& Impl::dio() const
{
    if (!services_.dio)
        throw std::runtime_error("DioClient is not available");
    return *services_.dio;
}

// Same rule for the messenger: callers get a usable reference or an exception, so they need no
// null check.
AssistantMessengerPort& Impl::messenger() const
{
    if (!services_.messenger)
        throw std::runtime_error("the messenger is not available");
    return *services_.messenger;
}

// ---- session ----------------------------------------------------------------------------------

QCoro::Task<OrderedJson> Impl::endSession(const ToolArguments&)
{
    // Answered in execute(); kept so that every tool has its member.
    co_return okAnswer();
}

// Trims, saves to the profile, then tells the hook. It asks no question, unlike updateProfile().
QCoro::Task<OrderedJson> Impl::setPreferredName(const ToolArguments& a)
{
    const QString name = a.string(QStringLiteral("name")).trimmed();
    // A name of spaces alone trims to nothing and is turned away before a request is made.
    if (name.isEmpty())
        co_return errorAnswer(QStringLiteral("empty_name"));
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("assistantName"), name);
    RequestBody request(std::move(body));
    co_await dio().put(QStringLiteral("/profile"), std::move(request));
    // Runs after the awaited request, so a failed save, which throws, leaves the name in use
    // unchanged.
    if (hooks_.onPreferredName)
        hooks_.onPreferredName(name);
    OrderedJson answer = okAnswer();
    answer.set(QStringLiteral("name"), name);
    co_return answer;
}

// ---- messenger ----------------------------------------------------------------------------------

QCoro::Task<OrderedJson> Impl::searchContacts(const ToolArguments& a)
{
    const QString query = a.string(QStringLiteral("query"));
    // The query is the user's or the model's free text; escaped, an "&" in it cannot start another
    // parameter.
    const QJsonValue answer =
        co_await dio().get(QStringLiteral("/messenger/users/search?q=") + escapeQueryValue(query));
    co_return OrderedJson(answer);
}

QCoro::Task<OrderedJson> Impl::getConversations(const ToolArguments&)
{
    const QJsonArray list = co_await dio().get<QJsonArray>(QStringLiteral("/messenger/conversations"));
    // The raw list is reshaped for the model; getContacts() reads the same endpoint but keeps
    // direct chats only.
    co_return conversationsForTool(list);
}

QCoro::Task<OrderedJson> Impl::getMessages(const ToolArguments& a)
{
    const QString conversationId = a.requiredString(QStringLiteral("conversationId"));
    // 50 messages are asked for when no integer limit is given.
    const std::int64_t limit = a.integerOnly(QStringLiteral("limit")).value_or(50);
    const QJsonValue answer =
        co_await dio().get(QStringLiteral("/messenger/conversations/") + escapePathSegment(conversationId)
                           + QStringLiteral("/messages?limit=") + QString::number(limit));
    co_return OrderedJson(answer);
}

// The order matters: check the connection, resolve the conversation, ask, and only then send. Each
// step can end the call, and before the last one nothing has left the device but a read of the
// conversation list.
QCoro::Task<OrderedJson> Impl::sendMessage(const ToolArguments& a)
{
    const QString conversationId = a.requiredString(QStringLiteral("conversationId"));
    const QString content = a.requiredString(QStringLiteral("content"));
    if (!messenger().isConnected())
        co_return notConnected();
    // The question carries the whole content, and the same string is sent below, so the user
    // agrees to the exact text.
    QCoro::Task<std::optional<AssistantConfirmation>> resolving =
        aboutConversation(AssistantConfirmKind::sendMessage, conversationId, content);
    const std::optional<AssistantConfirmation> question = co_await std::move(resolving);
    if (!question)
        co_return unknown("unknown_conversation");
    const bool yes = co_await confirmed(*question);
    if (!yes)
        co_return declined();
    // The port is fetched anew after the awaits. The call is not awaited, so "sent" in the answer
    // means handed to the port.
    messenger().sendMessage(conversationId, content, std::nullopt);
    // The action carries at most the first 40 characters as its title: a text of 100 is cut to 40,
    // one of 12 stays whole.
    report(AssistantAction{AssistantActionType::messageSent, conversationId, cut(content, 40), conversationId});
    OrderedJson answer = okAnswer();
    answer.set(QStringLiteral("message"), "sent");
    co_return answer;
}

// Takes the text itself and not the id of a message, so what reaches the target is whatever
// `content` holds, sent as an ordinary message. It runs the same steps as sendMessage() but
// reports no action.
QCoro::Task<OrderedJson> Impl::forwardMessage(const ToolArguments& a)
{
    const QString target = a.requiredString(QStringLiteral("targetConversationId"));
    const QString content = a.requiredString(QStringLiteral("content"));
    if (!messenger().isConnected())
        co_return notConnected();
    QCoro::Task<std::optional<AssistantConfirmation>> resolving =
        aboutConversation(AssistantConfirmKind::forwardMessage, target, content);
    const std::optional<AssistantConfirmation> question = co_await std::move(resolving);
    if (!question)
        co_return unknown("unknown_conversation");
    const bool yes = co_await confirmed(*question);
    if (!yes)
        co_return declined();
    messenger().sendMessage(target, content, std::nullopt);
    OrderedJson answer = okAnswer();
    answer.set(QStringLiteral("message"), "forwarded");
    co_return answer;
}

// The emoji goes into the question's detail, so the user sees both the conversation and the
// reaction before it is sent.
QCoro::Task<OrderedJson> Impl::reactToMessage(const ToolArguments& a)
{
    const QString conversationId = a.requiredString(QStringLiteral("conversationId"));
    const QString messageId = a.requiredString(QStringLiteral("messageId"));
    const QString emoji = a.requiredString(QStringLiteral("emoji"));
    if (!messenger().isConnected())
        co_return notConnected();
    QCoro::Task<std::optional<AssistantConfirmation>> resolving =
        aboutConversation(AssistantConfirmKind::react, conversationId, emoji);
    const std::optional<AssistantConfirmation> question = co_await std::move(resolving);
    if (!question)
        co_return unknown("unknown_conversation");
    const bool yes = co_await confirmed(*question);
    if (!yes)
        co_return declined();
    messenger().reactToMessage(conversationId, messageId, emoji);
    co_return okAnswer();
}

// Picks the message on the device and fixes its id before asking. A message that arrives while the
// prompt is open therefore cannot become the one deleted.
QCoro::Task<OrderedJson> Impl::deleteLastOwnMessage(const ToolArguments& a)
{
    const QString conversationId = a.requiredString(QStringLiteral("conversationId"));
    AssistantMessengerPort& port = messenger();
    // Without a signed-in user no message can count as one's own, so the search is skipped and the
    // call ends with the "no own messages" answer.
    const std::optional<QString> me = port.currentUserId();
    std::optional<MessageEntity> candidate;
    if (me) {
        const std::vector<MessageEntity> messages = port.messages(conversationId);
        // Walks from the end of the port's list and stops at the first match, so "last" means last
        // in that list's order.
        for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
            // Skips others' messages, system ones and ids with the prefixes "temp_" and
            // "call_invite_". With own "m1", another's "m2" and own "temp_3" in the list, the
            // choice is "m1".
            if (it->senderId == *me && !it->id.startsWith(QLatin1String("temp_"))
                && !it->id.startsWith(QLatin1String("call_invite_")) && !it->isSystem) {
                // Copied out because `messages` ends with this block, while the candidate is
                // needed after the awaits.
                candidate = *it;
                break;
            }
        }
    }
    if (!candidate) {
        OrderedJson answer = OrderedJson::object();
        answer.set(QStringLiteral("ok"), false)
            .set(QStringLiteral("error"), "no own messages found in this conversation");
        co_return answer;
    }
    // The user sees the full content of the message; the shortening below applies to the answer
    // alone.
    QCoro::Task<std::optional<AssistantConfirmation>> resolving =
        aboutConversation(AssistantConfirmKind::deleteMessage, conversationId, candidate->content);
    const std::optional<AssistantConfirmation> question = co_await std::move(resolving);
    if (!question)
        co_return unknown("unknown_conversation");
    const bool yes = co_await confirmed(*question);
    if (!yes)
        co_return declined();
    messenger().deleteMessage(conversationId, candidate->id, true);
    // Cuts at 60 and adds an ellipsis, unlike cut(): 75 characters become 61, and 60 stay as they
    // are.
    const QString content =
        candidate->content.size() > 60 ? candidate->content.left(60) + QStringLiteral("…") : candidate->content;
    OrderedJson answer = okAnswer();
    answer.set(QStringLiteral("deletedMessageId"), candidate->id).set(QStringLiteral("deletedContent"), content);
    co_return answer;
}

// ---- contacts -------------------------------------------------------------------------------------

QCoro::Task<OrderedJson> Impl::getContacts(const ToolArguments&)
{
    // There is no separate request for contacts here; the list is derived from the user's direct
    // conversations, so a contact without one does not appear.
    const QJsonArray list = co_await dio().get<QJsonArray>(QStringLiteral("/messenger/conversations"));
    OrderedJson contacts = OrderedJson::array();
    for (const QJsonValue& element : list) {
        const QJsonObject c = element.toObject();
        // Compared as JSON values, so a missing or non-text type is skipped along with groups and
        // saved messages.
        if (c.value(QStringLiteral("type")) != QJsonValue(QStringLiteral("DIRECT")))
            continue;
        OrderedJson row = OrderedJson::object();
        row.set(QStringLiteral("userId"), c.value(QStringLiteral("otherUserId")))
            .set(QStringLiteral("name"), c.value(QStringLiteral("otherUserName")))
            .set(QStringLiteral("conversationId"), c.value(QStringLiteral("id")));
        contacts.append(std::move(row));
    }
    co_return contacts;
}

// The person is named from the server's profile, and the request is posted only after a yes.
QCoro::Task<OrderedJson> Impl::sendContactRequest(const ToolArguments& a)
{
    const QJsonValue userId = a.values().value(QStringLiteral("userId"));
    QCoro::Task<std::optional<AssistantConfirmation>> resolving =
        aboutUser(AssistantConfirmKind::contactRequest, a.requiredString(QStringLiteral("userId")));
    const std::optional<AssistantConfirmation> question = co_await std::move(resolving);
    if (!question)
        co_return unknown("unknown_user");
    const bool yes = co_await confirmed(*question);
    if (!yes)
        co_return declined();
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("receiverId"), userId);
    RequestBody request(std::move(body));
    const QJsonValue answer = co_await dio().post(QStringLiteral("/messenger/contacts/request"), std::move(request));
    QString name;
    // The name is taken from "receiverName", else from "receiver"."name", else left empty; an
    // answer of another shape does not fail a request that was already made.
    if (answer.isObject()) {
        const QJsonObject o = answer.toObject();
        name = o.value(QStringLiteral("receiverName")).isString()
            ? o.value(QStringLiteral("receiverName")).toString()
            : textOf(o.value(QStringLiteral("receiver")).toObject().value(QStringLiteral("name")));
    }
    report(AssistantAction{AssistantActionType::contactAdded, textOf(userId), name, std::nullopt});
    OrderedJson out = okAnswer();
    // The server's answer is passed on whole under "data", next to "ok".
    out.set(QStringLiteral("data"), answer);
    co_return out;
}

QCoro::Task<OrderedJson> Impl::getContactRequests(const ToolArguments&)
{
    const QJsonValue answer = co_await dio().get(QStringLiteral("/messenger/contacts/requests"));
    co_return OrderedJson(answer);
}

// Looks the request up among those received, asks in the sender's name, then sends the decision.
// An id that is not in the list ends as "unknown_request" before the user is bothered.
QCoro::Task<OrderedJson> Impl::respondContactRequest(const ToolArguments& a)
{
    const QString requestId = a.requiredString(QStringLiteral("requestId"));
    const QString action = a.requiredString(QStringLiteral("action"));
    // The request among those the user received: whose it is comes from the server's record.
    QCoro::Task<QJsonArray> reading = dio().get<QJsonArray>(QStringLiteral("/messenger/contacts/requests"));
    const QJsonArray received = co_await std::move(reading);
    const auto request = std::find_if(received.begin(), received.end(), [&requestId](const QJsonValue& r) {
        return r.toObject().value(QStringLiteral("id")).toString() == requestId;
    });
    if (request == received.end())
        co_return unknown("unknown_request");
    AssistantConfirmation question;
    // The question's kind follows the same `action` that is put into the path below, so the prompt
    // and the request agree.
    question.kind =
        action == QLatin1String("accept") ? AssistantConfirmKind::acceptContact : AssistantConfirmKind::rejectContact;
    question.subject = textOf(request->toObject().value(QStringLiteral("senderName"))).trimmed();
    // `avatarUrl` stays unset for missing or empty text, so the prompt gets no address instead of
    // an empty one.
    if (const QString avatar = textOf(request->toObject().value(QStringLiteral("senderAvatar"))); !avatar.isEmpty())
        question.avatarUrl = avatar;
    const bool yes = co_await confirmed(question);
    if (!yes)
        co_return declined();
    RequestBody empty(QJsonObject{});
    // The decision is the last path segment, as in ".../requests/r1/accept"; the body is an empty
    // object.
    const QJsonValue answer =
        co_await dio().patch(QStringLiteral("/messenger/contacts/requests/") + escapePathSegment(requestId)
                                 + QLatin1Char('/') + escapePathSegment(action),
                             std::move(empty));
    // Only an acceptance yields a new contact, so a rejection is not reported.
    if (action == QLatin1String("accept")) {
        const QJsonObject o = answer.toObject();
        // The id is "senderId", else "requesterId", else the request's own: {"requesterId": "u7"}
        // gives "u7", and {} gives `requestId`, so the action has an id in either case.
        QString entity = textOf(o.value(QStringLiteral("senderId")));
        if (entity.isEmpty())
            entity = textOf(o.value(QStringLiteral("requesterId")));
        if (entity.isEmpty())
            entity = requestId;
        QString title = textOf(o.value(QStringLiteral("senderName")));
        if (title.isEmpty())
            title = textOf(o.value(QStringLiteral("sender")).toObject().value(QStringLiteral("name")));
        report(AssistantAction{AssistantActionType::contactAdded, entity, title, std::nullopt});
    }
    OrderedJson out = okAnswer();
    out.set(QStringLiteral("action"), action);
    co_return out;
}

// Resolves the user first, so the prompt shows a name from the server and an unknown id is stopped
// before the delete.
QCoro::Task<OrderedJson> Impl::deleteContact(const ToolArguments& a)
{
    const QString userId = a.requiredString(QStringLiteral("userId"));
    QCoro::Task<std::optional<AssistantConfirmation>> resolving =
        aboutUser(AssistantConfirmKind::removeContact, userId);
    const std::optional<AssistantConfirmation> question = co_await std::move(resolving);
    if (!question)
        co_return unknown("unknown_user");
    const bool yes = co_await confirmed(*question);
    if (!yes)
        co_return declined();
    co_await dio().del(QStringLiteral("/messenger/contacts/") + escapePathSegment(userId));
    co_return okAnswer();
}

// Blocks and unblocks through one path, telling the two apart by the method. The same comparison
// with "block" picks the question and the request, so they have to be changed together.
QCoro::Task<OrderedJson> Impl::blockContact(const ToolArguments& a)
{
    const QString userId = a.requiredString(QStringLiteral("userId"));
    const QString action = a.requiredString(QStringLiteral("action"));
    QCoro::Task<std::optional<AssistantConfirmation>> resolving = aboutUser(
        action == QLatin1String("block") ? AssistantConfirmKind::blockContact : AssistantConfirmKind::unblockContact,
        userId);
    const std::optional<AssistantConfirmation> question = co_await std::move(resolving);
    if (!question)
        co_return unknown("unknown_user");
    const bool yes = co_await confirmed(*question);
    if (!yes)
        co_return declined();
    const QString path = QStringLiteral("/messenger/contacts/") + escapePathSegment(userId) + QStringLiteral("/block");
    if (action == QLatin1String("block")) {
        RequestBody empty(QJsonObject{});
        co_await dio().post(path, std::move(empty));
    } else {
        // Lifting the block is a DELETE on the path that POST sets it with.
        co_await dio().del(path);
    }
    OrderedJson out = okAnswer();
    out.set(QStringLiteral("action"), action);
    co_return out;
}

// ---- groups ---------------------------------------------------------------------------------------

QCoro::Task<OrderedJson> Impl::createGroup(const ToolArguments& a)
{
    // Name and ids are kept as JSON values and posted as they came; the texts read from them serve
    // the question.
    const QJsonValue name = a.values().value(QStringLiteral("name"));
    const QJsonValue members = a.values().value(QStringLiteral("memberIds"));
    // Each member must resolve before the user is asked. One unknown id stops the whole group, so
    // none is created with members the prompt could not name.
    QCoro::Task<std::optional<QStringList>> naming = userNames(members.toArray());
    const std::optional<QStringList> names = co_await std::move(naming);
    if (!names)
        co_return unknown("unknown_user");
    AssistantConfirmation question;
    question.kind = AssistantConfirmKind::createGroup;
    question.subject = textOf(name);
    // Two members are shown as "Ann, Bob", in the order of the ids.
    question.context = names->join(QStringLiteral(", "));
    const bool yes = co_await confirmed(question);
    if (!yes)
        co_return declined();
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("name"), name).set(QStringLiteral("memberIds"), members);
    RequestBody request(std::move(body));
    const QJsonValue answer = co_await dio().post(QStringLiteral("/messenger/conversations/group"), std::move(request));
    co_return OrderedJson(answer);
}

// Resolves the group and the person separately, so each has its own error code, and asks one
// question that names both.
QCoro::Task<OrderedJson> Impl::manageGroupMembers(const ToolArguments& a)
{
    const QString conversationId = a.requiredString(QStringLiteral("conversationId"));
    const QString userId = a.requiredString(QStringLiteral("userId"));
    const QString action = a.requiredString(QStringLiteral("action"));
    QCoro::Task<std::optional<AssistantRecipient>> readingGroup = conversationOf(conversationId);
    const std::optional<AssistantRecipient> group = co_await std::move(readingGroup);
    if (!group)
        co_return unknown("unknown_conversation");
    QCoro::Task<std::optional<AssistantConfirmation>> resolving = aboutUser(
        action == QLatin1String("add") ? AssistantConfirmKind::addMember : AssistantConfirmKind::removeMember, userId);
    // Not const, unlike in the other tools, because the group's name is added to it before asking.
    std::optional<AssistantConfirmation> question = co_await std::move(resolving);
    if (!question)
        co_return unknown("unknown_user");
    question->context = group->name;
    const bool yes = co_await confirmed(*question);
    if (!yes)
        co_return declined();
    const QString members =
        QStringLiteral("/messenger/conversations/") + escapePathSegment(conversationId) + QStringLiteral("/members");
    // Adding posts the user's id in the body to the members path; removing deletes that id as a
    // further path segment.
    if (action == QLatin1String("add")) {
        OrderedJson body = OrderedJson::object();
        body.set(QStringLiteral("userId"), userId);
        RequestBody request(std::move(body));
        co_await dio().post(members, std::move(request));
    } else {
        co_await dio().del(members + QLatin1Char('/') + escapePathSegment(userId));
    }
    OrderedJson out = okAnswer();
    out.set(QStringLiteral("action"), action);
    co_return out;
}

}  // namespace zorva
