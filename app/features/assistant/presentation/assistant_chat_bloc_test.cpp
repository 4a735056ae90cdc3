/*
 * Tests the chat holder against a development server, with real REST and realtime clients on a
 * fake clock. Before each test the objects are built anew and the thread is loaded; the test then
 * scripts the server's answers, adds events and waits for a status or a row count. What the holder
 * sent is read back from the server's journal, which is emptied after the first load so that
 * counts cover the test's own requests. The paging test swaps the server's history for a local
 * loader, and the last test checks the rule for voice lines on plain messages.
 */
#include "app/core/api/dio_client.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/realtime_rig.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/wait.h"
#include "app/features/assistant/data/assistant_chat_api.h"
#include "app/features/assistant/data/assistant_tools_executor.h"
#include "app/features/assistant/domain/assistant_message_feed.h"
#include "app/features/assistant/domain/replica_persisted.h"
#include "app/features/assistant/presentation/assistant_chat_bloc.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Only an undefined function leaves the key out. QJsonValue() is null, not undefined, so it is
// sent as "function": null.
QJsonObject toolCall(const QJsonValue& id, const QJsonValue& function)
{
    QJsonObject call{{"id", id}, {"type", "function"}};
    if (!function.isUndefined())
        call.insert("function", function);
    return call;
}

// The calls stand in the answer twice: toolCalls is what the holder runs, and assistantMessage is
// what it sends back with the results.
QJsonObject toolCallsAnswer(const QJsonArray& calls)
{
    return QJsonObject{{"status", "tool_calls"},
                       {"assistantMessage", QJsonObject{{"role", "assistant"}, {"tool_calls", calls}}},
                       {"toolCalls", calls}};
}

// Without a source the metadata is left untouched, which also makes this a maker of plain messages
// for the paging test.
MessageEntity voiceLine(const QString& id, const QString& content, const std::optional<QString>& source)
{
    MessageEntity m;
    m.id = id;
    m.content = content;
    if (source)
        m.metadata = QJsonObject{{"source", *source}};
    return m;
}

}  // namespace

class AssistantChatBlocTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Members are destroyed in reverse order, so the holder goes before the api, executor and feed
    // it was built on, and the clock outlives its users.
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<RestClientFixture> rest_;
    std::unique_ptr<RealtimeRig> rig_;
    std::unique_ptr<MessengerRemoteDataSource> remote_;
    std::unique_ptr<AssistantMessageFeed> feed_;
    std::unique_ptr<AssistantChatApi> api_;
    std::unique_ptr<AssistantToolsExecutor> executor_;
    std::unique_ptr<AssistantChatBloc> bloc_;
    DevServer::Tokens me_;
    // Counts how often the holder asks for instructions, which is once for each turn request.
    int instructionsAsked_ = 0;

    // Sets the answers of the coming turn requests, used one by one in order; once they run out
    // the server gives its default turn.
    void script(const QJsonArray& answers)
    {
        const auto reply = server_.request("POST", "/__test__/assistant/turns", {{"answers", answers}});
        QCOMPARE(reply.status, 200);
    }

    QJsonArray turns() { return server_.journal("/assistant/chat/turn"); }

    // Runs the event loop until the status is reached, and returns false after 5 seconds without
    // it.
    bool settle(AssistantChatStatus status)
    {
        return QTest::qWaitFor([&] { return bloc_->state().status == status; }, 5000);
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        server_.reset();
        // Users are released before what they use: the holder refers to the executor, the remote
        // was built on the rig's session, and the rig on the clock replaced below.
        bloc_.reset();
        executor_.reset();
        remote_.reset();
        rig_.reset();
        clock_ = std::make_unique<FakeClock>();
        me_ = server_.mintTokens({}, {{"username", "ann"}, {"firstName", "Ann"}});
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), *clock_);
        rest_->tokens->access = me_.accessToken;
        rig_ = std::make_unique<RealtimeRig>(QStringList{server_.baseUrl().toString()}, *clock_);
        remote_ = std::make_unique<MessengerRemoteDataSource>(*rest_->dio, rig_->session, *clock_);
        QVERIFY(rig_->connectAs(me_));
        feed_ = std::make_unique<AssistantMessageFeed>();
        // Signal to signal: what the remote source receives is passed on by the feed, which is
        // where the holder listens.
        connect(remote_.get(), &MessengerRemoteDataSource::messageStream, feed_.get(),
                &AssistantMessageFeed::messageReceived);
        api_ = std::make_unique<AssistantChatApi>(*rest_->dio);
        AssistantToolServices services;
        services.dio = rest_->dio;
        services.clock = clock_.get();
        executor_ = std::make_unique<AssistantToolsExecutor>(services, AssistantSessionHooks{}, nullptr, nullptr);
        instructionsAsked_ = 0;
        // The loader is a coroutine lambda whose capture lives in the closure, and the holder
        // keeps that closure. The plain pointer stays valid because the holder is released before
        // the remote.
        MessengerRemoteDataSource* remote = remote_.get();
        bloc_ = std::make_unique<AssistantChatBloc>(
            *api_, *executor_,
            [this] {
                ++instructionsAsked_;
                return QStringLiteral("Be brief.");
            },
            [remote](QString conversationId, std::optional<QString> cursor) -> QCoro::Task<AssistantHistoryPage> {
                const QJsonObject page = co_await remote->getMessages(conversationId, cursor);
                AssistantHistoryPage out;
                // Inserting each message at the front turns the server's order round, as a history
                // page must be oldest first.
                for (const QJsonValue& m : page.value("messages").toArray())
                    out.messages.insert(out.messages.begin(), MessageEntity::fromJson(m.toObject()));
                // A null or absent cursor leaves nextCursor empty, which marks the start of the
                // thread.
                if (page.value("nextCursor").isString())
                    out.nextCursor = page.value("nextCursor").toString();
                co_return out;
            },
            *feed_);
        bloc_->add(AssistantChatStarted{});
        QVERIFY(settle(AssistantChatStatus::ready));
        // Emptied once the load is done, so that turns() starts from nothing in each test.
        server_.clearJournal();
    }

    // A thread of 120 messages in pages of 50: the newest page first, then each older page is put
    // above the rows at a request, once, until the thread's start; a message already shown (the
    // pages shifted under it) is not shown twice.
    void olderPagesArriveAtTheTopOfTheThread()
    {
        std::vector<MessageEntity> all;
        // Ids are padded to three digits, m000 to m119, so the loader below can turn a cursor back
        // into an index by cutting off the first letter.
        for (int i = 0; i < 120; ++i)
            all.push_back(voiceLine(QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')), QString::number(i), {}));
        QStringList asked;
        auto pages = [&](QString, std::optional<QString> cursor) -> QCoro::Task<AssistantHistoryPage> {
            asked << cursor.value_or(QStringLiteral("-"));
            const std::chrono::milliseconds onItsWay(20);
            // Only older pages are slow: this leaves the first request open while the second one
            // is added.
            if (cursor)
                co_await QCoro::sleepFor(onItsWay);
            int end = int(all.size());
            // The first page has rows 70 to 119 and cursor m070. That cursor gives end 71 and
            // begin 21, so rows 21 to 70 with row 70 repeated. Cursor m021 then gives end 22 and
            // begin 0, with row 21 repeated.
            if (cursor)
                end = cursor->mid(1).toInt() + 1;  // one row again, as a page shifted by a new message
            AssistantHistoryPage page;
            const int begin = std::max(0, end - 50);
            page.messages.assign(all.begin() + begin, all.begin() + end);
            if (begin > 0)
                page.nextCursor = all[size_t(begin)].id;
            co_return page;
        };
        AssistantChatBloc bloc(
            *api_, *executor_, [] { return QString(); }, pages, *feed_);
        int prepended = 0;
        connect(&bloc.thread(), &AssistantThread::messagesPrepended, this, [&](int count) { prepended += count; });
        bloc.add(AssistantChatStarted{});
        QVERIFY(QTest::qWaitFor([&] { return bloc.state().status == AssistantChatStatus::ready; }, 5000));
        QCOMPARE(bloc.thread().messages().size(), std::size_t(50));
        QVERIFY(bloc.hasOlderMessages());

        bloc.add(AssistantChatOlderRequested{});
        bloc.add(AssistantChatOlderRequested{});  // while the first is on its way: nothing more
        // 50 rows and 49 new ones, as the repeated row 70 is left out.
        QVERIFY(QTest::qWaitFor([&] { return bloc.thread().messages().size() == 99; }, 5000));
        QCOMPARE(asked.size(), 2);
        bloc.add(AssistantChatOlderRequested{});
        QVERIFY(QTest::qWaitFor([&] { return bloc.thread().messages().size() == 120; }, 5000));
        QVERIFY(!bloc.hasOlderMessages());
        // The last page had no cursor, so this request must not reach the loader; the short wait
        // gives a stray call time to show up in the list.
        bloc.add(AssistantChatOlderRequested{});
        QTest::qWait(50);
        QCOMPARE(asked, (QStringList{"-", "m070", "m021"}));
        // 49 rows from the second page and 21 from the third; the signal does not count repeated
        // rows.
        QCOMPARE(prepended, 70);
        QCOMPARE(bloc.thread().messages().front().id, QStringLiteral("m000"));
        QCOMPARE(bloc.thread().messages().back().id, QStringLiteral("m119"));
        // Each content is its own index, so a gap, a repeat or a wrong order fails here.
        for (size_t i = 0; i < bloc.thread().messages().size(); ++i)
            QCOMPARE(bloc.thread().messages()[i].content, QString::number(i));
    }

    // The default turn stores the text and a canned reply in the thread; both arrive over the
    // realtime connection, once each, and the holder never adds them itself.
    void textAndReplyArriveAsThreadMessages()
    {
        bloc_->add(AssistantChatTextSent{"Hello there"});
        QVERIFY(settle(AssistantChatStatus::ready));
        // The ready status only says that the turn is over. The rows come over the realtime
        // connection, so they are waited for separately.
        QVERIFY(QTest::qWaitFor([&] { return bloc_->thread().messages().size() == 2; }, 5000));
        QCOMPARE(bloc_->thread().messages()[0].content, QStringLiteral("Hello there"));
        QCOMPARE(bloc_->thread().messages()[1].content, QStringLiteral("You wrote: Hello there"));
        const QJsonObject body = turns().first().toObject();
        // A first request has the text but neither a pending assistant message nor tool results.
        QCOMPARE(body.value("keys").toArray(), (QJsonArray{"text", "instructions", "tools"}));
        // The number of tools offered to the model; it has to be changed here when the catalogue
        // grows or shrinks.
        QCOMPARE(body.value("body").toObject().value("tools").toArray().size(), 54);
        QCOMPARE(body.value("body").toObject().value("tools").toArray().first().toObject().value("type"),
                 QJsonValue("function"));

        // The same message again, and one of another conversation, change nothing.
        const std::uint64_t revision = bloc_->state().messagesRevision;
        // Takes the id of the reply already shown but another content, so only a check by id can
        // drop it.
        const QJsonObject again = QJsonObject{{"id", bloc_->thread().messages()[1].id},
                                              {"conversationId", *bloc_->state().conversationId},
                                              {"senderId", "assistant"},
                                              {"content", "dup"},
                                              {"sentAt", "2026-01-01T12:00:00.000Z"}};
        server_.emitEvent("new_message", again, me_.userId);
        QJsonObject other = again;
        other["id"] = "elsewhere-1";
        other["conversationId"] = "another-conversation";
        server_.emitEvent("new_message", other, me_.userId);
        // The one message that must be taken is sent last; the pause after it leaves time for an
        // unwanted fourth row to appear.
        QJsonObject fresh = again;
        fresh["id"] = "fresh-1";
        server_.emitEvent("new_message", fresh, me_.userId);
        QVERIFY(QTest::qWaitFor([&] { return bloc_->thread().messages().size() == 3; }, 5000));
        QTest::qWait(100);
        QCOMPARE(bloc_->thread().messages().size(), std::size_t(3));
        // Up by exactly one: neither the repeated message nor the foreign one may raise the
        // revision.
        QCOMPARE(bloc_->state().messagesRevision, revision + 1);
    }

    // The thread is the assistant screen's own: the conversation list never gets it (no chat
    // named after nobody with an unread badge in Messages), while its history stays readable.
    void theThreadStaysOutOfTheConversationList()
    {
        bloc_->add(AssistantChatTextSent{"Hello there"});
        QVERIFY(settle(AssistantChatStatus::ready));
        QVERIFY(QTest::qWaitFor([&] { return bloc_->thread().messages().size() == 2; }, 5000));
        const QString thread = *bloc_->state().conversationId;
        // A direct chat with a second user gives the list something to return, so the comparison
        // below does not pass on an empty list.
        const QString bo = server_.mintTokens({}, {{"username", "bo"}}).userId;
        const QJsonObject peer =
            server_
                .request("POST", "/__test__/messenger/seed",
                         {{"conversations",
                           QJsonArray{QJsonObject{{"type", "DIRECT"},
                                                  {"members", QJsonObject{{me_.userId, "MEMBER"}, {bo, "MEMBER"}}}}}}})
                .json();
        const std::vector<ConversationEntity> listed = QCoro::waitFor(remote_->getConversations());
        QStringList ids;
        for (const ConversationEntity& c : listed)
            ids << c.id;
        // Compared as a whole, so the assistant's thread would fail the test at any place in the
        // list.
        QCOMPARE(ids, (QStringList{peer.value("conversations").toArray().first().toString()}));
        const QJsonObject history = QCoro::waitFor(remote_->getMessages(thread, std::nullopt));
        QCOMPARE(history.value("messages").toArray().size(), 2);
    }

    // Each tool call of an answer runs in order and goes back as a tool result with the
    // assistant message that asked for it; the arguments are read the model's ways.
    void runsToolCallsAndAnswersThem_data()
    {
        QTest::addColumn<QJsonArray>("calls");
        QTest::addColumn<QStringList>("outputs");  // "~" prefix: contains
        // An empty list of calls still leads to a follow-up request, with no tool results in it.
        QTest::newRow("no calls") << QJsonArray{} << QStringList{};
        QTest::newRow("arguments as text of an object")
            << QJsonArray{toolCall("c1", QJsonObject{{"name", "set_preferred_name"}, {"arguments", R"({"name":" "})"}})}
            << QStringList{R"({"error":"empty_name"})"};
        // None of the three gives an object, so the tools run with empty arguments and report that
        // themselves. The numeric ids check that an id keeps its JSON type on the way back.
        QTest::newRow("arguments not JSON, a list, or absent")
            << QJsonArray{toolCall(1, QJsonObject{{"name", "set_preferred_name"}, {"arguments", "{oops"}}),
                          toolCall(2, QJsonObject{{"name", "set_preferred_name"}, {"arguments", "[1]"}}),
                          toolCall(3, QJsonObject{{"name", "get_messages"}, {"arguments", 5}})}
            << QStringList{R"({"error":"empty_name"})", R"({"error":"empty_name"})",
                           R"({"error":"Invalid argument conversationId: expected a text"})"};
        // No "Tool error: " in front: the executor returns this text as a result and does not
        // throw.
        QTest::newRow("a tool the text chat has not")
            << QJsonArray{toolCall("c1", QJsonObject{{"name", "start_call"}, {"arguments", QJsonObject{}}})}
            << QStringList{"Unknown tool: start_call"};
        // The bad name is answered without running anything, and the call after it is still
        // handled, here with no arguments key at all.
        QTest::newRow("a name that is no text")
            << QJsonArray{toolCall("c1", QJsonObject{{"name", 42}, {"arguments", QJsonObject{}}}),
                          toolCall("c2", QJsonObject{{"name", "start_call"}})}
            << QStringList{"~Tool error: ", "Unknown tool: start_call"};
    }

    void runsToolCallsAndAnswersThem()
    {
        QFETCH(QJsonArray, calls);
        QFETCH(QStringList, outputs);
        // The first answer asks for the tools and the second ends the turn, which makes the two
        // requests counted below.
        script(
            {toolCallsAnswer(calls), QJsonObject{{"status", "done"}, {"text", "ok"}, {"messageId", QJsonValue::Null}}});
        bloc_->add(AssistantChatTextSent{"do it"});
        QVERIFY(settle(AssistantChatStatus::ready));
        const QJsonArray sent = turns();
        QCOMPARE(sent.size(), 2);
        const QJsonObject followUp = sent[1].toObject();
        QCOMPARE(followUp.value("keys").toArray(),
                 (QJsonArray{"instructions", "tools", "pendingAssistantMessage", "toolResults"}));
        QCOMPARE(followUp.value("body").toObject().value("pendingAssistantMessage").toObject().value("role"),
                 QJsonValue("assistant"));
        const QJsonArray results = followUp.value("body").toObject().value("toolResults").toArray();
        QCOMPARE(results.size(), outputs.size());
        for (int i = 0; i < results.size(); ++i) {
            const QString output = results[i].toObject().value("output").toString();
            // Compared as JSON values, so a number that came back as text would fail. It also ties
            // each result to the call at the same position.
            QCOMPARE(results[i].toObject().value("tool_call_id"), calls[i].toObject().value("id"));
            if (outputs[i].startsWith('~'))
                QVERIFY2(output.startsWith(outputs[i].mid(1)), qPrintable(output));
            else
                QCOMPARE(output, outputs[i]);
        }
        // Once for the first request and once for the follow-up.
        QCOMPARE(instructionsAsked_, 2);
    }

    // A first answer and six follow-ups that all ask for tools: seven requests, then the loop ends
    // with "tool_loop_limit" and the last calls are not run.
    void stopsAfterSixFollowUps()
    {
        QJsonArray answers;
        // Calls c0 to c5 are run and answered by follow-ups; c6 arrives with the seventh answer,
        // when the limit is used up.
        for (int i = 0; i < 7; ++i)
            answers.append(toolCallsAnswer(
                {toolCall(QStringLiteral("c%1").arg(i), QJsonObject{{"name", "get_settings"}, {"arguments", "{}"}})}));
        script(answers);
        bloc_->add(AssistantChatTextSent{"loop"});
        QVERIFY(settle(AssistantChatStatus::error));
        QCOMPARE(bloc_->state().error, std::optional<QString>("tool_loop_limit"));
        QCOMPARE(turns().size(), 7);
        // The thread survives and the next text goes at once.
        QVERIFY(bloc_->state().conversationId);
        // The scripted answers are used up, so the default turn ends this one. An error does not
        // block new texts, only a running turn does.
        bloc_->add(AssistantChatTextSent{"again"});
        QVERIFY(settle(AssistantChatStatus::ready));
        QCOMPARE(bloc_->state().error, std::nullopt);
    }

    // Answers of the wrong shape fail the turn with an error state.
    void failsTurnsOfTheWrongShape_data()
    {
        QTest::addColumn<QJsonArray>("answers");
        QTest::newRow("final text is a number") << QJsonArray{QJsonObject{{"status", "done"}, {"text", 5}}};
        QTest::newRow("tool call without function") << QJsonArray{toolCallsAnswer({toolCall("c1", QJsonValue())})};
        QTest::newRow("tool calls missing") << QJsonArray{QJsonObject{{"status", "tool_calls"}}};
    }

    void failsTurnsOfTheWrongShape()
    {
        QFETCH(QJsonArray, answers);
        script(answers);
        bloc_->add(AssistantChatTextSent{"hm"});
        QVERIFY(settle(AssistantChatStatus::error));
        // The loop limit is also an error state, so it is ruled out here: the turn has to fail
        // because of the answer's shape.
        QVERIFY(bloc_->state().error && *bloc_->state().error != QLatin1String("tool_loop_limit"));
        // No follow-up may be sent after an answer that could not be read.
        QCOMPARE(turns().size(), 1);
    }

    // A second text while a turn runs is ignored.
    void ignoresTextWhileSending()
    {
        // Holds back one turn answer by 300 ms, so the first turn is still running when the second
        // text is added.
        server_.delay("/assistant/chat/turn", 300, 1);
        bloc_->add(AssistantChatTextSent{"first"});
        bloc_->add(AssistantChatTextSent{"second"});
        QVERIFY(settle(AssistantChatStatus::ready));
        // Leaves time for a second request to reach the journal before the count.
        QTest::qWait(100);
        QCOMPARE(turns().size(), 1);
    }

    // A failure to load the thread keeps what was shown and says so; a retry loads it again.
    void threadFailureKeepsTheList()
    {
        // Scripted for the thread request, the first step of a load, so the load fails before the
        // list or its cursor is touched.
        server_.scriptAnswer("/assistant/chat", 500, QJsonObject{{"message", "down"}});
        const auto id = bloc_->state().conversationId;
        bloc_->add(AssistantChatStarted{});
        QVERIFY(settle(AssistantChatStatus::error));
        // The error state is a copy that gives no id, so the earlier one must still be there.
        QCOMPARE(bloc_->state().conversationId, id);
        QVERIFY(bloc_->state().error->contains("500"));
        bloc_->add(AssistantChatStarted{});
        QVERIFY(settle(AssistantChatStatus::ready));
        QCOMPARE(bloc_->state().error, std::nullopt);
    }

    // A text counts as stored only if a message with the source "voice" has exactly the same
    // content: case and a trailing space both matter.
    void replicaPersistedRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("persisted");
        QTest::newRow("same text from voice") << "Call mom" << true;
        QTest::newRow("different case") << "call mom" << false;
        QTest::newRow("extra space") << "Call mom " << false;
        QTest::newRow("typed, not voice") << "Typed line" << false;
    }

    void replicaPersistedRule()
    {
        QFETCH(QString, text);
        QFETCH(bool, persisted);
        // "Typed line" is held twice, once with the source "text" and once with no source at all,
        // so that row shows that neither counts as voice.
        const std::vector<MessageEntity> messages{voiceLine("1", "Call mom", QStringLiteral("voice")),
                                                  voiceLine("2", "Typed line", QStringLiteral("text")),
                                                  voiceLine("3", "Typed line", std::nullopt)};
        QCOMPARE(replicaAlreadyPersisted(text, messages), persisted);
    }
};

// Runs the tests on a QCoreApplication: the event loop that sockets and timers need, without a
// display. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(AssistantChatBlocTest)
#include "assistant_chat_bloc_test.moc"
