/*
 * Runs the assistant's tool calls against a local dev server and checks four things per call: the
 * text answered, whether the user was asked first, what reached the server, and the member order
 * of what was sent. HTTP goes through the real client and messages through the real realtime
 * source, while the messenger state, device notifications, secure storage and clock are fakes the
 * test controls. A setup step rebuilds the whole stack before each row, so rows share no state. A
 * row then prepares the server, clears the journal, runs one tool and compares the journal with
 * its table entry. Further tests cover reported actions, paid tools, hooks, bounds, summer time,
 * executor lifetime and malformed answers.
 */
#include "app/core/api/dio_client.h"
#include "app/core/services/update_check_service.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/in_memory_secure_storage.h"
#include "app/core/testing/realtime_rig.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/wait.h"
#include "app/features/assistant/data/agent_client.h"
#include "app/features/assistant/data/assistant_tools_executor.h"
#include "app/features/billing/data/billing_remote_data_source.h"
#include "app/features/billing/data/billing_repository_impl.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <cstdlib>
#include <ctime>

using namespace zorva;
using namespace zorva::testing;

namespace {

// The messenger as the tools see it: the real realtime data source for what goes out, and the
// state holder's knowledge (the signed-in user, the loaded messages) as a test sets it.
class ToolsMessenger final : public AssistantMessengerPort {
public:
    // Not owned. It has to be set before the first connected check or send, because both go
    // through it without a null test.
    MessengerRemoteDataSource* remote = nullptr;
    // Lets a row be offline while the real socket stays up. It is tested first in isConnected, so
    // false wins whatever the socket reports.
    bool connected = true;
    // Stays empty until a row says who is signed in, which is how the state before the user is
    // known gets tested.
    std::optional<QString> me;
    // Handed out for whichever conversation is asked about, so the conversation id stored in these
    // messages does not have to match the one in the tool's arguments.
    std::vector<MessageEntity> loaded;
    QStringList deleted;

    bool isConnected() const override { return connected && remote->isSocketConnected(); }
    void sendMessage(const QString& conversationId, const QString& content,
                     const std::optional<QString>& origin) override
    {
        // The origin is passed on exactly as received, so an absent one stays absent rather than
        // becoming an empty text.
        SendMessageFields fields;
        fields.origin = origin;
        remote->sendMessage(conversationId, content, fields);
    }
    void reactToMessage(const QString& conversationId, const QString& messageId, const QString& emoji) override
    {
        remote->reactToMessage(conversationId, messageId, emoji);
    }
    std::optional<QString> currentUserId() const override { return me; }
    std::vector<MessageEntity> messages(const QString&) const override { return loaded; }
    void deleteMessage(const QString& conversationId, const QString& messageId, bool forAll) override
    {
        // A deletion is only noted here and sends nothing. That is why the confirmed delete row
        // lists just the read of the conversations and no delete request. An entry looks like
        // "c1/m2", with "/all" added when the message goes for everyone.
        deleted << conversationId + QLatin1Char('/') + messageId + (forAll ? QStringLiteral("/all") : QString());
    }
};

// The device's notification listener; the desktop has none, so a test says what it answers.
class ToolsNotifications final : public AssistantDeviceNotificationsPort {
public:
    std::optional<bool> granted;  // none: the check fails as it does on the desktop
    // One entry per read, holding app, sender, minutes back and limit as texts, with "-" for a
    // filter that was not given. The bounds test compares these four directly.
    QList<QStringList> asked;
    QStringList replies;

    QCoro::Task<bool> isGranted() override
    {
        // The co_return below makes this a coroutine, so the exception is kept in the task and
        // surfaces where the task is awaited, not at the call. The executor therefore meets it as
        // it would meet a failing platform call.
        if (!granted)
            throw std::runtime_error("MissingPluginException(isNotificationAccessGranted)");
        co_return *granted;
    }
    QCoro::Task<QList<OrderedJson>> recent(std::optional<QString> app, std::optional<QString> sender, int since,
                                           int limit) override
    {
        // The numbers are noted as they arrive, after the executor has applied its limits, so a
        // test sees the bounded values and not the ones the model asked for.
        asked << QStringList{app.value_or("-"), sender.value_or("-"), QString::number(since), QString::number(limit)};
        OrderedJson item = OrderedJson::object();
        // The order of these set calls matters: the granted row compares the whole answer as text,
        // with key, app, title and body in this sequence.
        item.set("key", "k1").set("app", "org.telegram").set("title", "Masha").set("body", "hi");
        co_return QList<OrderedJson>{item};
    }
    QCoro::Task<> reply(QString key, QString text) override
    {
        replies << key + QLatin1Char('=') + text;
        co_return;
    }
};

// Builds a message by any sender, despite the name; the "own" preparation also uses it for one of
// Bob's. The conversation is fixed at c1, which does no harm because the fake messenger ignores
// the id when listing.
MessageEntity ownMessage(const QString& id, const QString& sender, const QString& content, bool system = false)
{
    MessageEntity m;
    m.id = id;
    m.conversationId = QStringLiteral("c1");
    m.senderId = sender;
    m.content = content;
    m.isSystem = system;
    return m;
}

// The top-level member names of a JSON object text, in the order written.
QStringList keysInOrder(const QByteArray& text)
{
    // QJsonObject sorts its members, so comparing two objects cannot show the order they were
    // written in. This small scanner reads the order from the raw text instead. For
    // {"type":"SKILLS","content":{"items":[]}} it yields type and content: "SKILLS" is not
    // followed by a colon, and items sits at depth 2.
    QStringList keys;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // The index moves past the opening quote and the loop stops on the closing one. A
            // backslash skips two characters, so an escaped quote does not end the string. Since
            // strings are consumed here whole, brackets inside them never change the depth.
            const qsizetype start = ++i;
            while (i < text.size() && text[i] != '"')
                i += text[i] == '\\' ? 2 : 1;
            // A string is a member name only when a colon follows, with spaces allowed in between.
            // Other white space is not skipped, so the expected bodies must not put a line break
            // before a colon.
            qsizetype j = i + 1;
            while (j < text.size() && text[j] == ' ')
                ++j;
            if (depth == 1 && j < text.size() && text[j] == ':')
                keys << QString::fromUtf8(text.mid(start, i - start));
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return keys;
}

// QByteArray takes the count before the character, the reverse of this helper's own order.
QByteArray repeated(char c, int n) { return QByteArray(n, c); }

// Every tool that spends wallet money, with arguments and the request that spends it.
struct PaidToolRow {
    // The feature is the key the confirmation's charge must carry, and the paid request is the
    // journal path that has to stay empty until the user agrees.
    const char* tool;
    const char* args;
    const char* feature;
    const char* paidRequest;
};
// Must list the same names in the same order as AssistantToolsExecutor::paidTools(), since the
// test compares the two lists. Adding a paid tool without a row here makes that test fail.
constexpr PaidToolRow kPaidTools[] = {
    {"web_search", R"({"query":"news"})", "web_search", "/assistant/web-search"},
};

}  // namespace

// Members are destroyed in reverse order of declaration, so the executor goes before the storage,
// messenger, realtime rig, client and clock it was built on, and the server goes last. Keep that
// order when adding members; init() follows the same direction when it tears down the previous
// row.
class AssistantToolsExecutorTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Handed to the REST client, the rig, the remote source and the executor, so init() releases
    // those four before it replaces the clock.
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<RestClientFixture> rest_;
    std::unique_ptr<RealtimeRig> rig_;
    std::unique_ptr<MessengerRemoteDataSource> remote_;
    std::shared_ptr<ToolsMessenger> messenger_;
    std::shared_ptr<ToolsNotifications> notifications_;
    std::unique_ptr<InMemorySecureStorage> storage_;
    std::unique_ptr<AssistantToolsExecutor> executor_;
    DevServer::Tokens ann_, bob_;
    QString group_;
    // What the gate answers, and what it was asked.
    bool consent_ = true;
    // A question is recorded whether it is then accepted or declined, so the size tells how often
    // the user was asked.
    QList<AssistantConfirmation> asked_;
    QList<AssistantAction> actions_;
    QStringList hookCalls_;
    // Empty means no agent run has opened a conversation yet. The executor reads and writes it
    // through two hooks, and it survives from one run to the next within a test.
    std::optional<QString> agentConversation_;

    QString fill(QString text) const
    {
        // The text is taken by value because replace() edits in place. The placeholders cannot
        // collide with percent escapes in expected URLs: an escape needs two hexadecimal digits,
        // and %me, %bo and %g do not have them. The id a preparation creates, %r, is filled in by
        // the table test itself.
        return text.replace("%me", ann_.userId).replace("%bob", bob_.userId).replace("%g", group_);
    }

    QString execute(const QString& tool, const QByteArray& args)
    {
        // The arguments travel as JSON text rather than as a QJsonObject so that the way a number
        // is written reaches the executor. The tables depend on it: limit 10 is accepted for
        // messages, while 10.0 is refused.
        auto out = run(executor_->execute(tool, ToolArguments::fromJsonText(fill(QString::fromUtf8(args)).toUtf8())),
                       clock_.get());
        // A call that yields no value becomes a marker text. The comparison then fails with a
        // readable message instead of dereferencing an empty optional.
        if (!out.value)
            return QStringLiteral("(no answer)");
        return *out.value;
    }

    // Every request and realtime event the server saw since the journal was cleared, as
    // "METHOD /raw/path?query" or "socket <event>"; `body` gets the last one's body text.
    QStringList journalled(QJsonValue* body)
    {
        // Path and kind are left open here, so HTTP requests and socket events land in one list
        // and a row can state both, as in "GET /messenger/conversations | socket message".
        QStringList seen;
        QList<QPair<double, QJsonObject>> entries;
        for (const QJsonValue& e : server_.journal({}, QString()))
            entries.append({e.toObject().value("epoch").toDouble(), e.toObject()});
        for (const auto& [epoch, e] : entries) {
            if (e.value("kind") == QJsonValue("http")) {
                // Refreshing the token belongs to the client, not to a tool. Counting it would
                // make a row depend on the token's state.
                if (e.value("path").toString().startsWith("/auth/refresh"))
                    continue;
                // The raw path keeps the percent escapes. With a decoded path, a%2Fb%3Fc and a/b?c
                // would look the same and the escaping rows would prove nothing.
                seen << e.value("method").toString() + QLatin1Char(' ') + e.value("rawPath").toString();
                *body = e;
            } else if (e.value("kind") == QJsonValue("socket") && e.value("handled").toBool()) {
                seen << QStringLiteral("socket ") + e.value("event").toString();
                *body = e;
            }
        }
        // The out parameter holds the whole journal entry of the last item, from which the caller
        // picks the payload and the list of keys. It is left untouched when nothing was seen.
        return seen;
    }

private slots:
    // Runs once, before the first row. The expected calendar values assume this zone: local
    // midnight on 5 March 2026 is 21:00 UTC on 4 March.
    void initTestCase()
    {
        // A zone three hours east of UTC, without summer time.
        qputenv("TZ", "Europe/Moscow");
        // Makes the C library read the changed variable. Without it, conversions could go on using
        // the zone loaded earlier.
        tzset();
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    }

    // Qt Test calls this before each data row, not just before each test function, so a row can
    // change consent, scripted answers or storage without affecting the next.
    void init()
    {
        server_.reset();
        // Users are released before what they use: the executor first, then the remote source that
        // was built from the client, the session and the clock, then the rig and the client. Only
        // after that can the clock be replaced.
        executor_.reset();
        remote_.reset();
        rig_.reset();
        rest_.reset();
        // 09:00 UTC is 12:00 local time. The default calendar range follows from it: from local
        // midnight, 2026-03-04T21:00Z, to 30 days after now, 2026-04-04T09:00Z.
        clock_ = std::make_unique<FakeClock>(Instant::fromUtc(2026, 3, 5, 9));
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), *clock_);
        ann_ = server_.mintTokens({}, {{"username", "ann"}, {"firstName", "Ann"}, {"email", "ann@zorva.local"}});
        bob_ = server_.mintTokens({}, {{"username", "bob"}, {"firstName", "Bob"}, {"email", "bob@zorva.local"}});
        // Requests are made as Ann from here on. The contact request preparation switches this
        // token for a moment and puts it back.
        rest_->tokens->access = ann_.accessToken;
        rig_ = std::make_unique<RealtimeRig>(QStringList{server_.baseUrl().toString()}, *clock_);
        remote_ = std::make_unique<MessengerRemoteDataSource>(*rest_->dio, rig_->session, *clock_);
        // The socket has to be up before any tool sends, because the messenger port reports the
        // real connection state. A failure here stops the row before it can give a misleading
        // result.
        QVERIFY(rig_->connectAs(ann_));
        // Seeds the group the rows call %g, with Ann as owner and Bob as member, and keeps the id
        // the server assigned. The name "Team" is what the confirmation of a send must show later.
        group_ = server_
                     .request("POST", "/__test__/messenger/seed",
                              {{"conversations",
                                QJsonArray{QJsonObject{
                                    {"type", "GROUP"},
                                    {"name", "Team"},
                                    {"members", QJsonObject{{ann_.userId, "OWNER"}, {bob_.userId, "MEMBER"}}}}}}})
                     .json()
                     .value("conversations")
                     .toArray()
                     .first()
                     .toString();
        messenger_ = std::make_shared<ToolsMessenger>();
        messenger_->remote = remote_.get();
        notifications_ = std::make_shared<ToolsNotifications>();
        // An empty store stands for a fresh install, for which the settings row expects theme
        // light, language ru and both locks off.
        storage_ = std::make_unique<InMemorySecureStorage>();
        consent_ = true;
        asked_.clear();
        actions_.clear();
        hookCalls_.clear();
        agentConversation_.reset();

        AssistantToolServices services;
        services.dio = rest_->dio;
        // The service works on the store the test holds, so a test can place an entry and look at
        // it after the call.
        services.secure = std::make_shared<SecureStorageService>(*storage_);
        services.billing =
            std::make_shared<BillingRepositoryImpl>(std::make_shared<BillingRemoteDataSource>(rest_->dio));
        services.updates = std::make_shared<UpdateCheckService>(rest_->dio);
        services.agent = std::make_shared<AgentClient>(rest_->dio->rawClient());
        services.messenger = messenger_;
        services.notifications = notifications_;
        services.clock = clock_.get();
        AssistantSessionHooks hooks;
        // The text must come back unchanged as the answer of end_session; the executor adds
        // nothing of its own.
        hooks.endSession = []() -> QCoro::Task<QString> { co_return QStringLiteral(R"({"status":"ending"})"); };
        // The three change hooks write into one list with a prefix, so a test can check both the
        // values and the order in which they were called.
        hooks.onPreferredName = [this](const QString& name) { hookCalls_ << "name:" + name; };
        hooks.onThemeChanged = [this](const QString& theme) { hookCalls_ << "theme:" + theme; };
        hooks.onLanguageChanged = [this](const QString& language) { hookCalls_ << "language:" + language; };
        // Differs from the stored default on purpose of contrast: on an empty store get_settings
        // answers ru although this hook says en, so that answer comes from storage.
        hooks.currentLanguage = [] { return QStringLiteral("en"); };
        // Getter and setter share one variable, which is what lets the second agent run continue
        // the conversation the first one opened.
        hooks.getAgentConversationId = [this] { return agentConversation_; };
        hooks.setAgentConversationId = [this](const QString& id) { agentConversation_ = id; };
        executor_ = std::make_unique<AssistantToolsExecutor>(
            services, hooks, [this](const AssistantAction& action) { actions_ << action; },
            [this](AssistantConfirmation question) -> QCoro::Task<bool> {
                // The question is stored before the answer is given. The coroutine finishes
                // without waiting for anything, so the tool continues as soon as it has asked.
                asked_ << question;
                co_return consent_;
            });
        // The socket's join of the group, and anything else of the set-up, is not a row's.
        QTest::qWait(50);
        server_.clearJournal();
    }

    // Each row runs one tool and names what reached the server (every request in order, and the
    // body of the last with its member order) and the answer. "gate" says whether the tool asks
    // the user first ("yes"/"no": asks, and gets that answer) or must not ask ("-"). An answer
    // starting with "~" is checked for containing the rest.
    void runsEachToolAgainstTheServer_data()
    {
        // The setup names a preparation branch in the test function, with an empty text for none.
        // Besides the placeholders of fill(), a row may use %r for the id its preparation
        // produced. Requests are joined with " | ", and an empty body means the body is not
        // compared.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("args");
        QTest::addColumn<QString>("gate");
        QTest::addColumn<QString>("requests");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("answer");

        // The literals are turned into the columns' exact types here, because Qt Test does not
        // accept a cell whose type differs from its column.
        auto row = [](const char* name, const char* setup, const char* tool, const QByteArray& args, const char* gate,
                      const char* requests, const QByteArray& body, const QString& answer) {
            QTest::newRow(name) << QString(setup) << QString(tool) << args << QString(gate) << QString(requests) << body
                                << answer;
        };
        // Dispatch.
        row("unknown name", "", "start_call", "{}", "-", "", "", "Unknown tool: start_call");
        // The name exists for another part of the assistant, yet the executor treats it like any
        // name it does not know: plain text, not JSON.
        row("translator tool is not the executor's", "", "enter_translator_mode", "{}", "-", "", "",
            "Unknown tool: enter_translator_mode");
        row("end_session answers the screen's text", "", "end_session", "{}", "-", "", "", R"({"status":"ending"})");
        // Session.
        row("preferred name", "", "set_preferred_name", R"({"name":"  Dima "})", "-", "PUT /profile",
            R"({"assistantName":"Dima"})", R"({"ok":true,"name":"Dima"})");
        // The name is trimmed first, as the row above shows with "  Dima ". Here nothing is left
        // after trimming, so the call ends before the profile is changed.
        row("preferred name of blanks sends nothing", "", "set_preferred_name", R"({"name":"   "})", "-", "", "",
            R"({"error":"empty_name"})");
        // Messenger.
        row("search escapes the query", "", "search_contacts", R"({"query":"b&o b?"})", "-",
            "GET /messenger/users/search?q=b%26o%20b%3F", "", "~[");
        row("conversations", "", "get_conversations", "{}", "-", "GET /messenger/conversations", "",
            "~\"unreadCount\":0");
        row("messages with an integer limit", "", "get_messages", R"({"conversationId":"%g","limit":10})", "-",
            "GET /messenger/conversations/%g/messages?limit=10", "", "~\"messages\"");
        // Refused before any request. The mail and notification tools behave differently and cut a
        // real number to an integer, so the two kinds of limit must not share one reader.
        row("messages refuse a real limit", "", "get_messages", R"({"conversationId":"%g","limit":10.0})", "-", "", "",
            R"({"error":"Invalid argument limit: expected an integer"})");
        // The id stays a single path segment: the slash becomes %2F and the question mark %3F, so
        // it can neither reach another path nor start a query. The row also fixes the default
        // limit of 50 and shows an HTTP failure being answered as text.
        row("messages of an id with slash and question mark", "", "get_messages", R"({"conversationId":"a/b?c"})", "-",
            "GET /messenger/conversations/a%2Fb%3Fc/messages?limit=50", "", "~ApiException(404)");
        // The conversations are read first, both to check that the id is one of the user's and to
        // name the conversation in the question. The message itself leaves over the socket after
        // the yes.
        row("send message confirmed", "", "send_message", R"({"conversationId":"%g","content":"hello"})", "yes",
            "GET /messenger/conversations | socket message", R"({"conversationId":"%g","content":"hello"})",
            R"({"ok":true,"message":"sent"})");
        // Declining still leaves one read in the journal, because the question needed the
        // conversation's name. What must be missing is the socket event.
        row("send message declined", "", "send_message", R"({"conversationId":"%g","content":"hello"})", "no",
            "GET /messenger/conversations", "", R"({"ok":false,"error":"declined_by_user"})");
        // The connection is checked before the conversation is looked up and before the user is
        // asked, so nobody confirms a message that cannot leave.
        row("send message offline", "offline", "send_message", R"({"conversationId":"%g","content":"hello"})", "-", "",
            "", R"({"ok":false,"error":"not_connected"})");
        row("send message without content", "", "send_message", R"({"conversationId":"%g"})", "-", "", "",
            R"({"error":"Invalid argument content: expected a text"})");
        // An id that is not in the user's list ends the call after the read and before the
        // question.
        row("send message to a conversation the user does not have", "", "send_message",
            R"({"conversationId":"not-mine","content":"hello"})", "-", "GET /messenger/conversations", "",
            R"({"ok":false,"error":"unknown_conversation"})");
        // The argument is called targetConversationId, but it goes out as conversationId in the
        // same socket event that a normal send uses.
        row("forward confirmed", "", "forward_message", R"({"targetConversationId":"%g","content":"fwd"})", "yes",
            "GET /messenger/conversations | socket message", R"({"conversationId":"%g","content":"fwd"})",
            R"({"ok":true,"message":"forwarded"})");
        row("forward declined", "", "forward_message", R"({"targetConversationId":"%g","content":"fwd"})", "no",
            "GET /messenger/conversations", "", R"({"ok":false,"error":"declined_by_user"})");
        row("react confirmed", "", "react_to_message", R"({"conversationId":"%g","messageId":"m1","emoji":"👍"})", "yes",
            "GET /messenger/conversations | socket react_message",
            R"({"conversationId":"%g","messageId":"m1","emoji":"👍"})", R"({"ok":true})");
        row("react declined", "", "react_to_message", R"({"conversationId":"%g","messageId":"m1","emoji":"👍"})", "no",
            "GET /messenger/conversations", "", R"({"ok":false,"error":"declined_by_user"})");
        row("react offline", "offline", "react_to_message", R"({"conversationId":"%g","messageId":"m1","emoji":"x"})",
            "-", "", "", R"({"ok":false,"error":"not_connected"})");
        // The message chosen is m2. Going back from the newest, call_invite_1, temp_9 and the
        // system message are passed over, and m3 is Bob's; m1 is also Ann's but older. The content
        // of m2 is 61 characters long, so the answer shows 60 and an ellipsis.
        row("delete last own confirmed", "own", "delete_last_own_message", R"({"conversationId":"%g"})", "yes",
            "GET /messenger/conversations", "",
            QStringLiteral(R"({"ok":true,"deletedMessageId":"m2","deletedContent":"%1…"})").arg(QString(60, 'a')));
        row("delete last own declined", "own", "delete_last_own_message", R"({"conversationId":"%g"})", "no",
            "GET /messenger/conversations", "", R"({"ok":false,"error":"declined_by_user"})");
        // Without a known user no message can count as one's own, so the tool stops before it
        // reads the conversations or asks.
        row("delete last own before the user is known", "", "delete_last_own_message", R"({"conversationId":"c1"})",
            "-", "", "", R"({"ok":false,"error":"no own messages found in this conversation"})");
        // Contacts.
        row("contacts keep direct conversations", "direct", "get_contacts", "{}", "-", "GET /messenger/conversations",
            "", "~\"userId\":\"%bob\",\"name\"");
        // The profile is read first to put a name in the question. The argument userId is sent to
        // the server as receiverId.
        row("contact request confirmed", "", "send_contact_request", R"({"userId":"%bob"})", "yes",
            "GET /profile/%bob | POST /messenger/contacts/request", R"({"receiverId":"%bob"})",
            "~{\"ok\":true,\"data\":");
        row("contact request declined", "", "send_contact_request", R"({"userId":"%bob"})", "no", "GET /profile/%bob",
            "", R"({"ok":false,"error":"declined_by_user"})");
        // The failed lookup is turned into unknown_user, and the user is not asked about a person
        // who does not exist.
        row("contact request to nobody", "", "send_contact_request", R"({"userId":"ghost"})", "-", "GET /profile/ghost",
            "", R"({"ok":false,"error":"unknown_user"})");
        row("contact requests", "", "get_contact_requests", "{}", "-", "GET /messenger/contacts/requests", "", "~[");
        // The request id is looked up in the list of requests before the question. The action
        // becomes part of the path, so the PATCH carries an empty object.
        row("respond confirmed", "request", "respond_contact_request", R"({"requestId":"%r","action":"accept"})", "yes",
            "GET /messenger/contacts/requests | PATCH /messenger/contacts/requests/%r/accept", "{}",
            R"({"ok":true,"action":"accept"})");
        row("respond declined", "request", "respond_contact_request", R"({"requestId":"%r","action":"accept"})", "no",
            "GET /messenger/contacts/requests", "", R"({"ok":false,"error":"declined_by_user"})");
        row("delete contact confirmed", "", "delete_contact", R"({"userId":"%bob"})", "yes",
            "GET /profile/%bob | DELETE /messenger/contacts/%bob", "", R"({"ok":true})");
        row("delete contact declined", "", "delete_contact", R"({"userId":"%bob"})", "no", "GET /profile/%bob", "",
            R"({"ok":false,"error":"declined_by_user"})");
        row("block confirmed", "", "block_contact", R"({"userId":"%bob","action":"block"})", "yes",
            "GET /profile/%bob | POST /messenger/contacts/%bob/block", "{}", R"({"ok":true,"action":"block"})");
        // Blocking and unblocking share one path and differ in the method: POST with an empty
        // object to block, DELETE without a body to unblock.
        row("unblock sends delete", "", "block_contact", R"({"userId":"%bob","action":"unblock"})", "yes",
            "GET /profile/%bob | DELETE /messenger/contacts/%bob/block", "", R"({"ok":true,"action":"unblock"})");
        row("block declined", "", "block_contact", R"({"userId":"%bob","action":"block"})", "no", "GET /profile/%bob",
            "", R"({"ok":false,"error":"declined_by_user"})");
        // Groups.
        row("create group confirmed", "", "create_group", R"({"name":"Crew","memberIds":["%bob"]})", "yes",
            "GET /profile/%bob | POST /messenger/conversations/group", R"({"name":"Crew","memberIds":["%bob"]})",
            "~\"type\":\"GROUP\"");
        row("create group declined", "", "create_group", R"({"name":"Crew","memberIds":["%bob"]})", "no",
            "GET /profile/%bob", "", R"({"ok":false,"error":"declined_by_user"})");
        // With no members there is no profile to look up, yet the question is still asked. The
        // consent was given, so the request goes out, and the server's failure becomes the answer.
        row("create group failing on the server", "group500", "create_group", R"({"name":"Crew","memberIds":[]})",
            "yes", "POST /messenger/conversations/group", R"({"name":"Crew","memberIds":[]})",
            R"({"error":"ApiException(500): boom"})");
        // Two reads come before the question, the conversation and then the person, so it can name
        // both. Only then is the member removed.
        row("remove member confirmed", "", "manage_group_members",
            R"({"conversationId":"%g","userId":"%bob","action":"remove"})", "yes",
            "GET /messenger/conversations | GET /profile/%bob | DELETE /messenger/conversations/%g/members/%bob", "",
            R"({"ok":true,"action":"remove"})");
        row("add member declined", "", "manage_group_members",
            R"({"conversationId":"%g","userId":"%bob","action":"add"})", "no",
            "GET /messenger/conversations | GET /profile/%bob", "", R"({"ok":false,"error":"declined_by_user"})");
        // Notes.
        row("notes refuse a real limit", "", "get_notes", R"({"limit":5.5})", "-", "", "",
            R"({"error":"Invalid argument limit: expected an integer"})");
        row("notes", "", "get_notes", R"({"limit":3})", "-", "GET /notes?limit=3", "", "~[");
        // A note is the user's own and reaches nobody else, so there is no question. The source
        // member is added by the executor and is not among the arguments.
        row("create note", "", "create_note", R"({"title":"Idea","content":"Body"})", "-", "POST /notes",
            R"({"title":"Idea","content":"Body","source":"ASSISTANT"})", "~\"source\":\"ASSISTANT\"");
        // The note is searched for in a list of up to 1000 notes, and the id is used for the
        // delete only once it was found there.
        row("delete note confirmed", "note", "delete_note", R"({"noteId":"%r"})", "yes",
            "GET /notes?limit=1000 | DELETE /notes/%r", "", R"({"ok":true})");
        row("delete note declined", "note", "delete_note", R"({"noteId":"%r"})", "no", "GET /notes?limit=1000", "",
            R"({"ok":false,"error":"declined_by_user"})");
        // The id is compared with the listed notes and never becomes part of a path, so the
        // journal shows no DELETE at all.
        row("delete note of a hostile id", "", "delete_note", R"({"noteId":"../x?y"})", "-", "GET /notes?limit=1000",
            "", R"({"ok":false,"error":"unknown_note"})");
        // Calendar.
        row("events default to today's local midnight", "", "get_events", "{}", "-",
            "GET /calendar?from=2026-03-04T21%3A00%3A00.000Z&to=2026-04-04T09%3A00%3A00.000Z", "", "~[");
        // Times without a zone are local. Midnight on 5 March becomes 21:00Z on the 4th, and a
        // bare date counts as local midnight, so 2026-03-06 becomes 21:00Z on the 5th.
        row("events from local times", "", "get_events", R"({"from":"2026-03-05T00:00:00","to":"2026-03-06"})", "-",
            "GET /calendar?from=2026-03-04T21%3A00%3A00.000Z&to=2026-03-05T21%3A00%3A00.000Z", "", "~[");
        // 15:30 local is 12:30 UTC, while displayTime keeps 15:30 for reading. A reminder that is
        // no time, "tomorrow", is left out of the body, whereas a missing description is sent as
        // null. An event without other people needs no question.
        row("create event in local time", "", "create_event",
            R"({"title":"Call","type":"CALL","startAt":"2026-03-05T15:30:00","reminderAt":"tomorrow"})", "-",
            "POST /calendar",
            R"({"title":"Call","description":null,"type":"CALL","startAt":"2026-03-05T12:30:00.000Z","displayTime":"15:30","createdBy":"ASSISTANT"})",
            "~\"title\":\"Call\"");
        // A start that already ends in Z is sent as written and also serves as displayTime. The
        // end carries an offset, so it is converted: 17:00+03:00 becomes 14:00:00.000Z.
        row("create event in UTC", "", "create_event",
            R"({"title":"Sync","type":"EVENT","startAt":"2026-03-05T15:30:00Z","endAt":"2026-03-05T17:00:00+03:00"})",
            "-", "POST /calendar",
            R"({"title":"Sync","description":null,"type":"EVENT","startAt":"2026-03-05T15:30:00Z","endAt":"2026-03-05T14:00:00.000Z","displayTime":"2026-03-05T15:30:00Z","createdBy":"ASSISTANT"})",
            "~\"title\":\"Sync\"");
        // Contacts turn a private entry into something that reaches other people, so the tool
        // looks them up and asks. The same event without contactIds would be created directly.
        row("event with people declined", "", "create_event",
            R"({"title":"Meet","type":"EVENT","startAt":"2026-03-05T15:30:00Z","contactIds":["%bob"]})", "no",
            "GET /profile/%bob", "", R"({"ok":false,"error":"declined_by_user"})");
        row("event with people confirmed", "", "create_event",
            R"({"title":"Meet","type":"EVENT","startAt":"2026-03-05T15:30:00Z","contactIds":["%bob"]})", "yes",
            "GET /profile/%bob | POST /calendar",
            R"({"title":"Meet","description":null,"type":"EVENT","startAt":"2026-03-05T15:30:00Z","contactIds":["%bob"],"displayTime":"2026-03-05T15:30:00Z","createdBy":"ASSISTANT"})",
            "~\"title\":\"Meet\"");
        // Deleting an event asks without reading it first, unlike notes and sessions. An id that
        // matches nothing is therefore found out by the DELETE itself, with the slash escaped.
        row("delete unknown event", "", "delete_event", R"({"eventId":"e/1"})", "yes", "DELETE /calendar/e%2F1", "",
            "~{\"error\":\"ApiException(404)");
        row("delete event declined", "", "delete_event", R"({"eventId":"e1"})", "no", "", "",
            R"({"ok":false,"error":"declined_by_user"})");
        // Profile and sections.
        row("profile", "", "get_profile", "{}", "-", "GET /profile", "", "~\"firstName\":\"Ann\"");
        // The email is dropped, and the two names go out in the executor's order, first name
        // before last name, although the arguments give them the other way round.
        row("profile forwards only its three fields", "", "update_profile",
            R"({"lastName":"Lee","firstName":"Ann","email":"evil@x.local"})", "yes", "PUT /profile",
            R"({"firstName":"Ann","lastName":"Lee"})", "~\"lastName\":\"Lee\"");
        row("profile change declined", "", "update_profile", R"({"firstName":"X"})", "no", "", "",
            R"({"ok":false,"error":"declined_by_user"})");
        row("sections", "", "get_sections", "{}", "-", "GET /profile-sections", "", "~[");
        // Missing items become an empty list so that the content keeps its shape, while a missing
        // visibility is left out entirely.
        row("section without items or visibility", "", "upsert_section", R"({"type":"SKILLS"})", "yes",
            "PUT /profile-sections", R"({"type":"SKILLS","content":{"items":[]}})", "~\"type\":\"SKILLS\"");
        row("section declined", "", "upsert_section", R"({"type":"SKILLS","items":["C++"]})", "no", "", "",
            R"({"ok":false,"error":"declined_by_user"})");
        row("delete section confirmed", "section", "delete_section", R"({"type":"SKILLS"})", "yes",
            "DELETE /profile-sections/SKILLS", "", R"({"ok":true})");
        row("delete section declined", "", "delete_section", R"({"type":"SKILLS"})", "no", "", "",
            R"({"ok":false,"error":"declined_by_user"})");
        // Account.
        row("sessions", "", "get_sessions", "{}", "-", "GET /auth/sessions", "", "~[");
        // The id is looked up among the user's sessions before the question, so an unknown one is
        // refused without a DELETE, as the row after next shows.
        row("terminate session confirmed", "session", "terminate_session", R"({"sessionId":"%r"})", "yes",
            "GET /auth/sessions | DELETE /auth/sessions/%r", "", R"({"ok":true})");
        row("terminate session declined", "session", "terminate_session", R"({"sessionId":"%r"})", "no",
            "GET /auth/sessions", "", R"({"ok":false,"error":"declined_by_user"})");
        row("terminate unknown session", "", "terminate_session", R"({"sessionId":"s?1"})", "-", "GET /auth/sessions",
            "", R"({"ok":false,"error":"unknown_session"})");
        // An answer of "~" alone leaves an empty remainder, which any text contains. Such a row
        // checks the request and the absence of a question, but not what was answered.
        row("call history", "", "get_call_history", R"({"limit":7})", "-", "GET /voice/call-history?limit=7", "", "~");
        row("call history refuses a real limit", "", "get_call_history", R"({"limit":7.0})", "-", "", "",
            R"({"error":"Invalid argument limit: expected an integer"})");
        row("tenants keep four members", "", "get_tenants", "{}", "-", "GET /tenant", "", "~");
        row("kyc", "", "get_kyc_status", "{}", "-", "GET /kyc/status", "", "~\"status\"");
        // Settings.
        row("settings of a fresh install", "", "get_settings", "{}", "-", "", "",
            R"({"theme":"light","language":"ru","biometricEnabled":false,"pinEnabled":false})");
        row("theme", "", "set_theme", R"({"theme":"dark"})", "-", "", "", R"({"ok":true,"theme":"dark"})");
        row("language", "", "set_language", R"({"language":"en"})", "-", "", "", R"({"ok":true,"language":"en"})");
        row("biometrics cannot be switched on", "", "set_biometric", R"({"enabled":true})", "-", "", "",
            R"({"ok":false,"error":"Enabling biometrics requires user authentication. Please go to Settings to enable it."})");
        // Switching the lock off can be done after a yes. Switching it on, in the row above, is
        // refused without a question, because it needs the user to authenticate in Settings.
        row("biometrics off confirmed", "", "set_biometric", R"({"enabled":false})", "yes", "", "",
            R"({"ok":true,"biometricEnabled":false})");
        row("biometrics off declined", "", "set_biometric", R"({"enabled":false})", "no", "", "",
            R"({"ok":false,"error":"declined_by_user"})");
        // Refused whatever the arguments say; an extra member such as "really" makes no
        // difference, and the user is not asked.
        row("pin is never disabled", "", "disable_pin", R"({"really":true})", "-", "", "",
            R"({"ok":false,"error":"Disabling the PIN requires user authentication. Please go to Settings to turn it off."})");
        // Analyst, research, agent.
        row("ask analyst confirmed", "", "ask_analyst", R"({"question":"why?"})", "yes",
            "POST /messenger/ai-analyst | socket message", "", "~{\"ok\":true,\"conversationId\":");
        row("ask analyst declined", "", "ask_analyst", R"({"question":"why?"})", "no", "", "",
            R"({"ok":false,"error":"declined_by_user"})");
        row("ask analyst offline", "offline", "ask_analyst", R"({"question":"why?"})", "-", "", "",
            R"({"ok":false,"error":"not_connected"})");
        // Having no result is a success with a null result and a message, so the model can tell it
        // apart from a failure.
        row("no analyst answer yet", "", "get_analyst_result", "{}", "-", "GET /ai-analyst/latest", "",
            R"({"ok":true,"result":null,"message":"No analyst response yet. The task may still be processing."})");
        // The seeded answer has 501 characters, one over the limit: 500 are kept and three dots
        // follow.
        row("analyst answer cut to 500", "analyst501", "get_analyst_result", "{}", "-", "GET /ai-analyst/latest", "",
            QStringLiteral("~{\"ok\":true,\"result\":\"%1...\",\"createdAt\":").arg(QString(500, 'z')));
        // The price book and the balance are read before the question, since the question must
        // state both. The paid request comes last, after the yes.
        row("web search", "", "web_search", R"({"query":"weather"})", "yes",
            "GET /billing/pricebook | GET /billing/balance | POST /assistant/web-search", R"({"query":"weather"})",
            "~\"citations\"");
        row("web search declined", "", "web_search", R"({"query":"weather"})", "no",
            "GET /billing/pricebook | GET /billing/balance", "", R"({"ok":false,"error":"declined_by_user"})");
        // Without a price the tool can neither ask nor spend. It stops at the price book, before
        // reading the balance, and passes the cause on in details.
        row("web search without a price", "pricebook500", "web_search", R"({"query":"weather"})", "-",
            "GET /billing/pricebook", "", R"({"error":"price_unavailable","details":"ApiException(500): boom"})");
        row("agent confirmed", "", "agent_task", R"({"goal":"ping"})", "yes", "POST /agent/run", R"({"goal":"ping"})",
            R"({"finalText":"echo: ping","aborted":false})");
        row("agent declined", "", "agent_task", R"({"goal":"ping"})", "no", "", "",
            R"({"ok":false,"error":"declined_by_user"})");
        row("agent without goal", "", "agent_task", "{}", "-", "", "", R"({"error":"goal is required"})");
        // Wallet.
        row("balance", "", "get_balance", "{}", "-", "GET /billing/balance", "", "~{\"balanceMicroZrv\":");
        row("packages", "", "get_packages", "{}", "-", "GET /billing/packages", "", "~\"priceEur\":");
        // The limit does not appear in the request, and a limit of 0 is not refused.
        row("transactions at least one", "", "list_recent_transactions", R"({"limit":0})", "-",
            "GET /billing/transactions", "", "~[");
        // The same complaint about a real number as for messages, but wrapped: the wallet tools
        // put their own error name first and the cause in details.
        row("transactions refuse a real limit", "", "list_recent_transactions", R"({"limit":2.5})", "-", "", "",
            R"({"error":"failed_to_list_transactions","details":"Invalid argument limit: expected an integer"})");
        row("balance failing", "balance500", "get_balance", "{}", "-", "GET /billing/balance", "",
            R"({"error":"failed_to_get_balance","details":"ApiException(500): boom"})");
        // A missing member gets one message naming both required members, unlike a wrong value,
        // which gets a message about that one argument.
        row("toggle without enabled", "", "toggle_feature", R"({"featureKey":"web_search"})", "-", "", "",
            R"({"error":"invalid_args","details":"featureKey and enabled are required"})");
        // The feature key goes into the path and only the new state into the body, while the
        // answer repeats both.
        row("toggle confirmed", "", "toggle_feature", R"({"featureKey":"web_search","enabled":false})", "yes",
            "PATCH /billing/settings/toggles/web_search", R"({"enabled":false})",
            R"({"ok":true,"featureKey":"web_search","enabled":false})");
        row("toggle declined", "", "toggle_feature", R"({"featureKey":"web_search","enabled":false})", "no", "", "",
            R"({"ok":false,"error":"declined_by_user"})");
        // Values the catalogue does not allow stop the call before anything is asked or sent.
        row("language not offered", "", "set_language", R"({"language":"xx"})", "-", "", "",
            R"({"error":"invalid_args","details":"Invalid argument language: expected one of ru, en"})");
        row("theme not offered", "", "set_theme", R"({"theme":"neon"})", "-", "", "",
            R"({"error":"invalid_args","details":"Invalid argument theme: expected one of light, dark, system"})");
        row("feature not offered", "", "toggle_feature", R"({"featureKey":"miner","enabled":true})", "-", "", "",
            "~{\"error\":\"invalid_args\",\"details\":\"Invalid argument featureKey: expected one of voice_assistant");
        row("block action not offered", "", "block_contact", R"({"userId":"%bob","action":"nuke"})", "-", "", "",
            R"({"error":"invalid_args","details":"Invalid argument action: expected one of block, unblock"})");
        row("section type not offered", "", "upsert_section", R"({"type":"SECRETS"})", "-", "", "",
            "~{\"error\":\"invalid_args\",\"details\":\"Invalid argument type: expected one of VALUES");
        row("empty conversation id", "", "send_message", R"({"conversationId":"","content":"x"})", "-", "", "",
            R"({"error":"invalid_args","details":"Invalid argument conversationId: expected an id"})");
        // U+202E reverses the direction in which following text is displayed, so an id holding it
        // could be shown as something else. The ordinary string literal puts the character itself
        // into the JSON text, which a raw literal would not do.
        row("conversation id with a direction override", "", "send_message",
            "{\"conversationId\":\"a\u202Eb\",\"content\":\"x\"}", "-", "", "",
            R"({"error":"invalid_args","details":"Invalid argument conversationId: expected an id"})");
        row("member ids that are no texts", "", "create_group", R"({"name":"Crew","memberIds":[7]})", "-", "", "",
            R"({"error":"invalid_args","details":"Invalid argument memberIds: expected a list of texts"})");
        // The text "false" is not taken for the boolean. Reading it leniently would switch off the
        // fingerprint lock on an argument of the wrong type.
        row("enabled that is no boolean", "", "set_biometric", R"({"enabled":"false"})", "-", "", "",
            R"({"error":"invalid_args","details":"Invalid argument enabled: expected true or false"})");
        // Release notes.
        row("latest release notes", "", "get_release_notes", R"({"version":"  "})", "-", "GET /app/version?flavor=dev",
            "",
            "~\"requestedVersion\":\"1.1.24\",\"found\":true,\"version\":\"1.1.24\",\"date\":\"2026-11-30\",\"notes\":"
            "\"Bug "
            "fixes\",\"recentVersions\":[{\"version\":\"1.1.24\",\"date\":\"2026-11-30\"}]}");
        row("unknown version", "", "get_release_notes", R"({"version":"0.9"})", "-", "GET /app/version?flavor=dev", "",
            "~\"requestedVersion\":\"0.9\",\"found\":false,\"recentVersions\"");
        // The status and message of the failure are left out of this answer, unlike the
        // ApiException texts that other tools pass on.
        row("version endpoint down", "version500", "get_release_notes", "{}", "-", "GET /app/version?flavor=dev", "",
            R"({"error":"version_endpoint_unreachable"})");
        // Notifications of other applications.
        row("notifications where the check fails", "", "messenger_read_recent", "{}", "-", "", "",
            "~{\"error\":\"MissingPluginException");
        row("notifications not granted", "denied", "messenger_read_recent", "{}", "-", "", "",
            R"({"error":"notification_access_not_granted","hint":"Скажи пользователю что нужно дать доступ к уведомлениям"})");
        // The real limit 7.9 is accepted here. The row also shows that reading notifications asks
        // nothing in the assistant once the device has granted access.
        row("notifications granted", "granted", "messenger_read_recent", R"({"app":"tele","limit":7.9})", "-", "", "",
            R"({"items":[{"key":"k1","app":"org.telegram","title":"Masha","body":"hi"}]})");
        // A missing part ends the call before the question, so the user does not confirm a reply
        // that has no text.
        row("reply without text", "", "messenger_reply", R"({"notification_key":"k1"})", "-", "", "",
            R"({"ok":false,"error":"missing notification_key or text"})");
        row("reply declined", "", "messenger_reply", R"({"notification_key":"k1","text":"ok"})", "no", "", "",
            R"({"ok":false,"error":"declined_by_user"})");
        row("reply confirmed", "granted", "messenger_reply", R"({"notification_key":"k1","text":"ok"})", "yes", "", "",
            R"({"ok":true})");
        // Mail.
        row("check mail cuts the limit", "mail", "check_mail", R"({"limit":10.0})", "-", "GET /mail/messages", "",
            "~\"total_loaded\":10}");
        row("check mail at least one", "mail", "check_mail", R"({"limit":0})", "-", "GET /mail/messages", "",
            "~\"total_loaded\":1}");
        // The limit is held between 1 and 20, with 5 as the default. The mailbox is seeded with 25
        // messages, so a count of 20 comes from the limit and not from a lack of mail.
        row("check mail at most twenty", "mail", "check_mail", R"({"limit":50})", "-", "GET /mail/messages", "",
            "~\"total_loaded\":20}");
        row("check mail five by default", "mail", "check_mail", "{}", "-", "GET /mail/messages", "",
            "~\"total_loaded\":5}");
        row("check mail without a mailbox", "", "check_mail", "{}", "-", "GET /mail/messages", "",
            R"({"error":"no_mailbox_yet — suggest creating an address in Settings → Mail"})");
        row("check mail failing", "mail500", "check_mail", "{}", "-", "GET /mail/messages", "",
            R"({"error":"mail_unavailable"})");
        // The text has 4001 characters and loses one. The address is taken from between the angle
        // brackets, attachments are reduced to their file names, and a uid written as 7.0 is read
        // as 7.
        row("read mail cut to 4000 with the bracketed sender", "mail7", "read_mail", R"({"uid":7.0})", "-",
            "GET /mail/messages/7", "",
            QStringLiteral(
                R"({"from":"Bob <bob@x.local>","fromAddress":"bob@x.local","to":"ann@zorva.local","subject":"Hi","date":"2026-03-01","text":"%1","attachments":["a.pdf"]})")
                .arg(QString(4000, 'x')));
        row("read mail without uid", "", "read_mail", "{}", "-", "", "", R"({"error":"uid_required"})");
        row("read missing mail", "mail", "read_mail", R"({"uid":999})", "-", "GET /mail/messages/999", "",
            R"({"error":"message_not_found"})");
        row("reply mail derives recipient and subject", "mail7", "send_mail",
            R"({"to":"other@x.local","text":"Thanks","reply_to_uid":7})", "yes",
            "GET /mail/messages/7 | POST /mail/messages",
            R"({"to":"bob@x.local","subject":"Re: Hi","text":"Thanks","inReplyTo":"<m7@x.local>"})",
            R"({"ok":true,"sent_to":"bob@x.local"})");
        // A subject that already starts with "Re:" is not prefixed again, so a long exchange keeps
        // one prefix.
        row("reply keeps a Re: subject", "mail7re", "send_mail", R"({"text":"Thanks","reply_to_uid":7})", "yes",
            "GET /mail/messages/7 | POST /mail/messages",
            R"({"to":"bob@x.local","subject":"Re: Hi","text":"Thanks","inReplyTo":"<m7@x.local>"})",
            R"({"ok":true,"sent_to":"bob@x.local"})");
        row("mail without recipient", "", "send_mail", R"({"text":"Hello"})", "-", "", "",
            R"({"error":"to_and_text_required"})");
        row("mail declined", "mail", "send_mail", R"({"to":"bob@zorva.local","text":"Hello"})", "no", "", "",
            R"({"ok":false,"error":"declined_by_user"})");
        // The limit shows only when the server refuses the send, which is after the user has
        // agreed. The answer then names the limit instead of the HTTP failure.
        row("mail over the daily limit", "mail429", "send_mail",
            R"({"to":"bob@zorva.local","subject":"S","text":"Hello"})", "yes", "POST /mail/messages",
            R"({"to":"bob@zorva.local","subject":"S","text":"Hello"})", R"({"error":"daily_send_limit_reached"})");
        // The label is trimmed before it is sent. The answer holds the label and a note on where
        // to look, and since the whole text is compared, a password in it would fail the row.
        row("app password never answers the password", "mail", "create_mail_app_password", R"({"label":" iPhone "})",
            "yes", "POST /mail/app-passwords", R"({"label":"iPhone"})",
            R"({"ok":true,"label":"iPhone","note":"Password created. Tell the user to open Settings → Mail → App passwords to view it (it is NOT shown here for security)."})");
        row("app password declined", "mail", "create_mail_app_password", "{}", "no", "", "",
            R"({"ok":false,"error":"declined_by_user"})");
    }

    void runsEachToolAgainstTheServer()
    {
        QFETCH(QString, setup);
        QFETCH(QString, tool);
        QFETCH(QByteArray, args);
        QFETCH(QString, gate);
        QFETCH(QString, requests);
        QFETCH(QByteArray, body);
        QFETCH(QString, answer);

        // Filled by the preparations that create or look up something, and put in place of %r in
        // the arguments, the requests and the answer.
        QString requestId;
        // 25 is more than the largest number of messages check_mail returns, so the upper bound
        // can be observed.
        const QJsonObject mailSeed{{"userId", ann_.userId}, {"count", 25}};
        if (setup == "offline")
            messenger_->connected = false;
        else if (setup == "own") {
            // The order of this list counts: the tool must look past the later entries to reach
            // m2. Each of them is there for one reason to be skipped: another sender, a system
            // message, an unsent one, a call invitation.
            messenger_->me = ann_.userId;
            messenger_->loaded = {
                ownMessage("m1", ann_.userId, "older"),      ownMessage("m2", ann_.userId, QString(61, 'a')),
                ownMessage("m3", bob_.userId, "theirs"),     ownMessage("sys", ann_.userId, "joined", true),
                ownMessage("temp_9", ann_.userId, "unsent"), ownMessage("call_invite_1", ann_.userId, "call")};
        } else if (setup == "direct") {
            server_.request("POST", "/__test__/messenger/seed",
                            {{"conversations",
                              QJsonArray{QJsonObject{{"type", "DIRECT"},
                                                     {"participantIds", QJsonArray{ann_.userId, bob_.userId}}}}}});
        } else if (setup == "request") {
            // The request has to come from Bob for Ann to have something to answer. The token must
            // be Ann's again before the tool runs, otherwise it would look through Bob's requests.
            rest_->tokens->access = bob_.accessToken;
            auto sent = run(
                rest_->dio->post<QJsonObject>("/messenger/contacts/request", QJsonObject{{"receiverId", ann_.userId}}),
                clock_.get());
            QVERIFY(sent.value);
            requestId = sent.value->value("id").toString();
            rest_->tokens->access = ann_.accessToken;
        } else if (setup == "note") {
            auto made = run(rest_->dio->post<QJsonObject>("/notes", QJsonObject{{"title", "Plans"}, {"content", "x"}}),
                            clock_.get());
            QVERIFY(made.value);
            requestId = made.value->value("id").toString();
        } else if (setup == "session") {
            auto sessions = run(rest_->dio->get<QJsonArray>("/auth/sessions"), clock_.get());
            QVERIFY(sessions.value && !sessions.value->isEmpty());
            // The first listed session is enough, because the test needs an id that exists, not a
            // particular one.
            requestId = sessions.value->first().toObject().value("id").toString();
        } else if (setup == "pricebook500") {
            server_.scriptAnswer("/billing/pricebook", 500, QJsonObject{{"message", "boom"}});
        } else if (setup == "group500") {
            server_.scriptAnswer("/messenger/conversations/group", 500, QJsonObject{{"message", "boom"}});
        } else if (setup == "balance500") {
            server_.scriptAnswer("/billing/balance", 500, QJsonObject{{"message", "boom"}});
        } else if (setup == "version500") {
            server_.scriptAnswer("/app/version", 500, QJsonObject{{"message", "boom"}});
        } else if (setup == "section") {
            run(rest_->dio->put("/profile-sections",
                                QJsonObject{{"type", "SKILLS"}, {"content", QJsonObject{{"items", QJsonArray{"C"}}}}}),
                clock_.get());
        } else if (setup == "analyst501") {
            // Opening the analyst conversation gives the id the seeded message belongs to. The
            // message is written as coming from ai-analyst, so that the tool finds it as the
            // latest answer.
            auto opened = run(rest_->dio->post<QJsonObject>("/messenger/ai-analyst"), clock_.get());
            QVERIFY(opened.value);
            server_.request("POST", "/__test__/messenger/seed",
                            {{"messages",
                              QJsonArray{QJsonObject{{"conversationId", opened.value->value("conversationId")},
                                                     {"senderId", "ai-analyst"},
                                                     {"content", QString(501, 'z')}}}}});
        } else if (setup == "denied") {
            notifications_->granted = false;
        } else if (setup == "granted") {
            notifications_->granted = true;
        } else if (setup.startsWith("mail")) {
            server_.request("POST", "/__test__/mail/seed", mailSeed);
            QJsonObject original{{"from", "Bob <bob@x.local>"},
                                 {"to", "ann@zorva.local"},
                                 {"subject", "Hi"},
                                 {"date", "2026-03-01"},
                                 {"messageId", "<m7@x.local>"},
                                 {"text", QString(4001, 'x')},
                                 {"attachments", QJsonArray{QJsonObject{{"filename", "a.pdf"}, {"size", 3}}}}};
            if (setup == "mail7re")
                original["subject"] = "Re: Hi";
            // The prefix covers mail7 and mail7re. Their original is scripted for GET, so the POST
            // that sends the reply is still handled by the server as usual.
            if (setup.startsWith("mail7"))
                server_.scriptAnswer("/mail/messages/7", 200, original, 1, "GET");
            if (setup == "mail500")
                server_.scriptAnswer("/mail/messages", 500, QJsonObject{{"message", "down"}}, 1, "GET");
            if (setup == "mail429")
                server_.request("POST", "/__test__/mail/daily-limit", {{"userId", ann_.userId}, {"reached", true}});
        }
        // Preparations make requests of their own. They are wiped here so that the journal starts
        // with the tool's first request.
        server_.clearJournal();
        // Rows marked "-" also get a no. A tool that asks against its row is then declined, and
        // the count of questions below reveals it.
        consent_ = gate == "yes";

        QString got = execute(tool, QString::fromUtf8(args).replace("%r", requestId).toUtf8());
        // The socket's events are journalled as the server handles them.
        if (requests.contains("socket"))
            (void)QTest::qWaitFor([&] { return server_.journal({}, "socket").size() > 0; }, 3000);

        const QString expectedAnswer = fill(answer).replace("%r", requestId);
        if (expectedAnswer.startsWith('~'))
            QVERIFY2(got.contains(expectedAnswer.mid(1)), qPrintable(got.left(600)));
        else
            QCOMPARE(got, expectedAnswer);

        // Accepted and declined rows both expect exactly one question; a second prompt for the
        // same call counts as an error.
        QCOMPARE(asked_.size(), gate == "-" ? 0 : 1);
        QJsonValue last;
        const QStringList seen = journalled(&last);
        // Comparing the joined list checks number, order and content at once, so an extra read or
        // a skipped lookup fails as surely as a wrong path.
        QCOMPARE(seen.join(" | "), fill(requests).replace("%r", requestId));
        if (!body.isEmpty()) {
            const QByteArray expected = fill(QString::fromUtf8(body)).toUtf8();
            const QJsonObject entry = last.toObject();
            // The journal keeps a socket event's payload under data and a request's under body, so
            // the kind decides where to look.
            const QJsonValue sent =
                entry.value("kind") == QJsonValue("socket") ? entry.value("data") : entry.value("body");
            QJsonObject sentObject = sent.toObject();
            if (entry.value("kind") == QJsonValue("socket"))
                sentObject.remove("clientActionId");
            // This compares the values without regard to order. The clientActionId of socket
            // events is removed first, as the rows do not state it.
            QCOMPARE(QJsonValue(sentObject), QJsonValue(QJsonDocument::fromJson(expected).object()));
            // The journal's own list of keys preserves the order in which the members were sent,
            // which the object above has lost. Leaving clientActionId out here too keeps both
            // checks consistent.
            QStringList keys;
            for (const QJsonValue& k : entry.value("keys").toArray())
                if (k.toString() != "clientActionId")
                    keys << k.toString();
            QCOMPARE(keys, keysInOrder(expected));
        }
    }

    // The actions the chat log shows keep their detail, not words of a language: a message's first
    // 40 characters, the search, the event made.
    void reportsActionsOfWhatWasDone()
    {
        // With 100 characters the title is cut to 40, while the question shows the full text: the
        // user has to see what will be sent. The second send has exactly 40 and stays whole.
        execute("send_message", fill(R"({"conversationId":"%g","content":")" + QString(100, 'q') + R"("})").toUtf8());
        execute("send_message", fill(R"({"conversationId":"%g","content":")" + QString(40, 'w') + R"("})").toUtf8());
        execute("web_search", R"({"query":")" + repeated('s', 60) + R"("})");
        execute("create_event", R"({"title":"Dentist","type":"EVENT","startAt":"2026-03-06T10:00:00"})");
        execute("send_contact_request", fill(R"({"userId":"%bob"})").toUtf8());
        // Five calls give five actions but only four questions, because the event has no contacts.
        // The search is therefore question 2 but also action 2, and the contact request is
        // question 3 but action 4.
        QCOMPARE(actions_.size(), 5);
        QCOMPARE(actions_[0].title, QString(40, 'q'));
        QCOMPARE(actions_[0].conversationId, std::optional<QString>(group_));
        QCOMPARE(actions_[1].title, QString(40, 'w'));
        QCOMPARE(actions_[2].type, AssistantActionType::webLink);
        // The link reported is taken from the search result, while the title is the query, cut
        // from 60 characters to 40.
        QCOMPARE(actions_[2].entityId, QStringLiteral("https://example.invalid/search/result-1"));
        QCOMPARE(actions_[2].title, QString(40, 's'));
        QCOMPARE(actions_[3].type, AssistantActionType::eventCreated);
        QCOMPARE(actions_[3].title, QStringLiteral("Dentist"));
        QVERIFY(!actions_[3].entityId.isEmpty());
        QCOMPARE(actions_[4].type, AssistantActionType::contactAdded);
        QCOMPARE(actions_[4].entityId, bob_.userId);
        // The gate was asked about the sends, the paid search and the request, naming whom each
        // reaches as the server knows them, and what would be sent.
        QCOMPARE(asked_.size(), 4);
        QCOMPARE(asked_[0].kind, AssistantConfirmKind::sendMessage);
        // The arguments held only ids. "Team", and "Bob" further down, show that the question uses
        // names read from the server.
        QCOMPARE(asked_[0].subject, QStringLiteral("Team"));
        QCOMPARE(asked_[0].detail, QString(100, 'q'));
        QCOMPARE(asked_[2].kind, AssistantConfirmKind::webSearch);
        QCOMPARE(asked_[3].kind, AssistantConfirmKind::contactRequest);
        QCOMPARE(asked_[3].subject, QStringLiteral("Bob"));
    }

    // Every tool that spends wallet money asks first, naming its price from the price book and the
    // wallet's balance; declined, it spends nothing. The table covers every paid tool.
    void everyPaidToolAsksWithPriceAndBalance_data()
    {
        QTest::addColumn<int>("index");
        // The row carries an index because the table's struct is not a type Qt Test can hold in a
        // column without registration.
        for (int i = 0; i < int(std::size(kPaidTools)); ++i)
            QTest::newRow(kPaidTools[i].tool) << i;
    }
    void everyPaidToolAsksWithPriceAndBalance()
    {
        QFETCH(int, index);
        QStringList listed;
        for (const PaidToolRow& row : kPaidTools)
            listed << row.tool;
        // Checked in each row, so a gap between the table and the executor's list cannot go
        // unnoticed.
        QCOMPARE(listed, AssistantToolsExecutor::paidTools());
        const PaidToolRow& row = kPaidTools[index];

        // The balance is set in the smaller unit: 12500000 divided by 1000000 gives the 12.5
        // expected in the question.
        server_.request("POST", "/__test__/billing/balance", {{"userId", ann_.userId}, {"balancePlanck", "12500000"}});
        consent_ = false;
        QCOMPARE(execute(row.tool, row.args), QStringLiteral(R"({"ok":false,"error":"declined_by_user"})"));
        QCOMPARE(asked_.size(), 1);
        QVERIFY(asked_[0].charge.has_value());
        QCOMPARE(asked_[0].charge->featureKey, QString::fromLatin1(row.feature));
        // Price and unit come from the server's price book, so the test demands that they are
        // present and leaves their values open.
        QVERIFY(!asked_[0].charge->costUsdPerUnit.isEmpty());
        QVERIFY(!asked_[0].charge->unit.isEmpty());
        QCOMPARE(asked_[0].charge->balanceMicroZrv, QStringLiteral("12.5"));
        QVERIFY(server_.journal(row.paidRequest).isEmpty());

        consent_ = true;
        execute(row.tool, row.args);
        // The journal is not cleared between the two runs, so a count of one also confirms that
        // the declined run did not spend.
        QCOMPARE(server_.journal(row.paidRequest).size(), 1);
    }

    // The session's own values go through the screen's hooks after they are stored, and the agent
    // conversation carries on from one run to the next.
    void settingsAndAgentGoThroughTheHooks()
    {
        execute("set_theme", R"({"theme":"dark"})");
        execute("set_language", R"({"language":"en"})");
        execute("set_preferred_name", R"({"name":"Dima"})");
        // One entry per setting, in the order of the calls; a hook called twice or not at all
        // changes the list.
        QCOMPARE(hookCalls_, (QStringList{"theme:dark", "language:en", "name:Dima"}));
        QCOMPARE(execute("get_settings", "{}"),
                 QStringLiteral(R"({"theme":"dark","language":"en","biometricEnabled":false,"pinEnabled":false})"));
        // Switching biometrics on is refused and changes nothing.
        storage_->entries.insert("biometric_enabled", "false");
        // The answer is covered by the table. What matters here is the stored entry, which has to
        // be "false" afterwards as it was before.
        execute("set_biometric", R"({"enabled":true})");
        QCOMPARE(storage_->entries.value("biometric_enabled"), QStringLiteral("false"));

        execute("agent_task", R"({"goal":"one"})");
        // The first run starts without a conversation, and the hook receives the id the server
        // created.
        QVERIFY(agentConversation_);
        const QString first = *agentConversation_;
        // Removes the first run, so the single entry found afterwards is the second one, whose
        // body must carry the stored id.
        server_.clearJournal();
        execute("agent_task", R"({"goal":"two"})");
        const QJsonArray runs = server_.journal("/agent/run");
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().toObject().value("body").toObject().value("conversationId").toString(), first);
        QCOMPARE(*agentConversation_, first);
    }

    // Notifications are read within the bounds the model is told, whatever it asks for.
    void readsNotificationsWithinBounds_data()
    {
        QTest::addColumn<QByteArray>("args");
        QTest::addColumn<QStringList>("asked");
        // Without arguments the tool reads 120 minutes back and at most 20 items, with no filter
        // on app or sender.
        QTest::newRow("defaults") << QByteArray("{}") << QStringList{"-", "-", "120", "20"};
        QTest::newRow("too far back and too many")
            << QByteArray(R"({"since_minutes":99999,"limit":500})") << QStringList{"-", "-", "1440", "50"};
        // Values below the range are raised to 1 instead of being refused: 0 minutes and a limit
        // of -3 both become 1. At the other end the row above stops at 1440 minutes, which is one
        // day, and 50 items.
        QTest::newRow("zero and below") << QByteArray(R"({"since_minutes":0,"limit":-3,"sender":"Masha"})")
                                        << QStringList{"-", "Masha", "1", "1"};
        // Cut, not rounded: 30.7 becomes 30 and 5.2 becomes 5.
        QTest::newRow("real numbers are cut")
            << QByteArray(R"({"since_minutes":30.7,"limit":5.2})") << QStringList{"-", "-", "30", "5"};
    }

    void readsNotificationsWithinBounds()
    {
        QFETCH(QByteArray, args);
        QFETCH(QStringList, asked);
        // Without access the tool answers before it reads, and there would be no recorded bounds
        // to compare.
        notifications_->granted = true;
        execute("messenger_read_recent", args);
        QCOMPARE(notifications_->asked.size(), 1);
        QCOMPARE(notifications_->asked.first(), asked);
    }

    // A day when the clocks go forward: local times on both sides of the change reach the server
    // as their own UTC instants, and the server's UTC times come back in local time.
    void localTimesAcrossSummerTime()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
        // A failing comparison returns from the function at once, so the zone is restored by the
        // guard. Otherwise later tests would compute their times in the wrong zone.
        const auto restore = qScopeGuard([] {
            qputenv("TZ", "Europe/Moscow");
            tzset();
        });
        // On this night the clocks jump from 02:00 to 03:00. 01:30 is still one hour ahead of UTC
        // and becomes 00:30Z; 03:30 is two hours ahead and becomes 01:30Z. Two hours on the wall
        // are thus one hour in UTC, which a single fixed offset for the day would get wrong.
        execute("create_event", R"({"title":"Before","type":"EVENT","startAt":"2026-03-29T01:30:00"})");
        execute("create_event", R"({"title":"After","type":"EVENT","startAt":"2026-03-29T03:30:00"})");
        const QJsonArray posts = server_.journal("/calendar");
        QCOMPARE(posts.size(), 2);
        QCOMPARE(posts[0].toObject().value("body").toObject().value("startAt").toString(),
                 QStringLiteral("2026-03-29T00:30:00.000Z"));
        QCOMPARE(posts[1].toObject().value("body").toObject().value("startAt").toString(),
                 QStringLiteral("2026-03-29T01:30:00.000Z"));
        QCOMPARE(posts[1].toObject().value("body").toObject().value("displayTime").toString(), QStringLiteral("03:30"));

        // The window is given in UTC and is wide enough to hold both events. In the answer the
        // stored 00:30Z and 01:30Z must read as 01:30 and 03:30 again, without a Z, since they are
        // local times.
        const QString events = execute("get_events", R"({"from":"2026-03-28T00:00:00Z","to":"2026-03-30T00:00:00Z"})");
        QVERIFY2(events.contains(R"("startAt":"2026-03-29T01:30:00.000")"), qPrintable(events));
        QVERIFY2(events.contains(R"("startAt":"2026-03-29T03:30:00.000")"), qPrintable(events));
    }

    // A call under way keeps what it needs: the screen may close its executor meanwhile.
    void aCallOutlivesItsExecutor()
    {
        // The delayed answer keeps the call waiting, so the executor really is destroyed in the
        // middle of it. Without the delay the test could pass by finishing first.
        server_.delay("/profile", 300, 1);
        // A QCoro task starts running when it is called, so the request is under way before the
        // next line destroys the executor. The empty object selects the overload that wraps a
        // QJsonObject.
        QCoro::Task<QString> call = executor_->execute("get_profile", QJsonObject{});
        executor_.reset();
        auto out = run(std::move(call), clock_.get());
        QVERIFY(out.value);
        QVERIFY2(out.value->contains("\"firstName\":\"Ann\""), qPrintable(*out.value));
    }

    // Without a way to ask the user, nothing that needs consent happens.
    void noPromptIsNoConsent()
    {
        // Just the client and the messenger are given; the other services stay null, which is
        // allowed as long as the tool called does not need them.
        AssistantToolServices services;
        services.dio = rest_->dio;
        services.messenger = messenger_;
        AssistantToolsExecutor unattended(services, {}, nullptr, nullptr);
        // A missing prompt counts as a no and gives the same answer as a user who declines, so the
        // model cannot tell the two apart.
        auto out = run(unattended.execute("delete_contact", QJsonObject{{"userId", bob_.userId}}), clock_.get());
        QCOMPARE(out.value, std::optional<QString>(R"({"ok":false,"error":"declined_by_user"})"));
        // Only the read that names the contact reached the server.
        for (const QJsonValue& request : server_.journal({}, "http"))
            QCOMPARE(request.toObject().value("method").toString(), QStringLiteral("GET"));
    }

    // Nothing the executor is handed makes it fail: odd argument types and answers of the wrong
    // shape end in an answer.
    void answersEveryFailure_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("args");
        // The path whose answer is replaced by an object of the wrong shape; empty when the
        // arguments alone cause the failure.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("answer");
        QTest::newRow("id of the wrong type")
            << "delete_contact" << QByteArray(R"({"userId":7})") << ""
            << R"({"error":"invalid_args","details":"Invalid argument userId: expected a text"})";
        // The server sends an object where a list is due. The answer says what was expected
        // instead of passing off the failure as an empty list.
        QTest::newRow("conversations not a list")
            << "get_conversations" << QByteArray("{}") << "/messenger/conversations"
            << R"({"error":"response body: expected a list"})";
        QTest::newRow("analyst without conversation")
            << "ask_analyst" << QByteArray(R"({"question":"q"})") << "/messenger/ai-analyst"
            << "~{\"error\":\"AnalystConversation";
        // The wallet tools keep their own error name for a malformed answer too, with the parsing
        // problem in details.
        QTest::newRow("packages of the wrong shape") << "get_packages" << QByteArray("{}") << "/billing/packages"
                                                     << "~{\"error\":\"failed_to_get_packages\",\"details\":";
        QTest::newRow("agent answer missing members") << "agent_task" << QByteArray(R"({"goal":"g"})") << "/agent/run"
                                                      << "~{\"error\":\"AgentRunResult";
    }

    void answersEveryFailure()
    {
        QFETCH(QString, tool);
        QFETCH(QByteArray, args);
        QFETCH(QString, script);
        QFETCH(QString, answer);
        // The status is 200, so the client reports no HTTP error and the failure has to be caught
        // while the body is read.
        if (!script.isEmpty())
            server_.scriptAnswer(script, 200, QJsonObject{{"unexpected", true}});
        const QString got = execute(tool, args);
        if (answer.startsWith('~'))
            QVERIFY2(got.contains(answer.mid(1)), qPrintable(got));
        else
            QCOMPARE(got, answer);
    }
};

// Runs the tests with a QCoreApplication and no display. The event loop it provides is needed for
// the network requests, the socket and the coroutines.
QTEST_GUILESS_MAIN(AssistantToolsExecutorTest)
#include "assistant_tools_executor_test.moc"
