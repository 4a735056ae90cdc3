#include "app/core/api/dio_client.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/features/assistant/data/assistant_chat_api.h"
#include "app/features/assistant/domain/assistant_action.h"
#include "app/features/assistant/domain/assistant_chat_logger.h"

#include <QJsonArray>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

class AssistantChatLoggerTest : public QObject {
    Q_OBJECT

    DevServer server_;
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<RestClientFixture> rest_;
    std::unique_ptr<AssistantChatApi> api_;
    std::unique_ptr<AssistantChatLogger> logger_;
    int sinkCalls_ = 0;
    int sinkDone_ = 0;

    QJsonArray batches() { return server_.journal("/assistant/chat/log"); }

    // Lets the batch that a timer or a flush started reach the server and come back.
    void settle()
    {
        (void)QTest::qWaitFor([&] { return sinkDone_ == sinkCalls_; }, 5000);
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        server_.reset();
        logger_.reset();
        clock_ = std::make_unique<FakeClock>();
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), *clock_);
        rest_->tokens->access = server_.mintTokens().accessToken;
        api_ = std::make_unique<AssistantChatApi>(*rest_->dio);
        sinkCalls_ = sinkDone_ = 0;
        AssistantChatApi* api = api_.get();
        logger_ = std::make_unique<AssistantChatLogger>(
            [this, api](std::vector<OrderedJson> entries) -> QCoro::Task<> {
                ++sinkCalls_;
                try {
                    co_await api->logEntries(std::move(entries));
                } catch (...) {
                    ++sinkDone_;
                    throw;
                }
                ++sinkDone_;
            },
            *clock_);
    }

    // Three entries a second apart leave together three seconds after the third, without the item
    // id, in the order they were said; an action entry carries its action.
    void sendsOneBatchAfterTheLastEntry()
    {
        logger_->addUser("Call mom", "item-1");
        clock_->advance(1s);
        logger_->addAssistant("Calling");
        clock_->advance(1s);
        logger_->addAction(AssistantAction{AssistantActionType::callMade, "c1", "Звонок", "c1"}.toJson(), "Звонок");
        clock_->advance(2999ms);
        settle();
        QCOMPARE(batches().size(), 0);
        clock_->advance(1ms);
        settle();
        QCOMPARE(batches().size(), 1);
        const QJsonArray entries = batches().first().toObject().value("body").toObject().value("entries").toArray();
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].toObject(), (QJsonObject{{"role", "user"}, {"source", "voice"}, {"text", "Call mom"}}));
        QCOMPARE(entries[1].toObject().value("role"), QJsonValue("assistant"));
        QCOMPARE(entries[2].toObject().value("action").toObject().value("type"), QJsonValue("call_made"));
        QCOMPARE(logger_->pendingCount(), 0);
    }

    // A user line dropped by its item id before the batch leaves is never sent.
    void droppedEntryIsNotSent()
    {
        logger_->addUser("scratch that", "item-7");
        logger_->addUser("keep this", "item-8");
        logger_->dropByItemId("item-7");
        QTest::qWait(10);
        settle();
        QVERIFY(logger_->pendingCount() == 1);
        QCoro::waitFor(logger_->flushNow());
        settle();
        const QJsonArray entries = batches().first().toObject().value("body").toObject().value("entries").toArray();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].toObject().value("text"), QJsonValue("keep this"));
    }

    // A failed batch is kept once, ahead of what came meanwhile, and dropped when it fails again.
    void failedBatchIsKeptOnceThenDropped()
    {
        server_.scriptAnswer("/assistant/chat/log", 500, QJsonObject{{"message", "down"}}, 2);
        logger_->addUser("first", "i1");
        QCoro::waitFor(logger_->flushNow());
        QCOMPARE(logger_->pendingCount(), 1);
        logger_->addAssistant("second");
        QCoro::waitFor(logger_->flushNow());
        // The second failure in a row gives up the whole batch.
        QCOMPARE(logger_->pendingCount(), 0);
        const QJsonArray sent = batches();
        QCOMPARE(sent.size(), 2);
        const QJsonArray retried = sent[1].toObject().value("body").toObject().value("entries").toArray();
        QCOMPARE(retried.size(), 2);
        QCOMPARE(retried[0].toObject().value("text"), QJsonValue("first"));
        QCOMPARE(retried[1].toObject().value("text"), QJsonValue("second"));
        // After that the logger sends again as usual.
        logger_->addAssistant("third");
        QCoro::waitFor(logger_->flushNow());
        QCOMPARE(batches().size(), 3);
        QCOMPARE(logger_->pendingCount(), 0);
    }
};

QTEST_GUILESS_MAIN(AssistantChatLoggerTest)
#include "assistant_chat_logger_test.moc"
