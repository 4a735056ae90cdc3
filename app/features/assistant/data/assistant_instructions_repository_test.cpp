/*
 * Runs the repository against a local dev server and checks the text returned, the copy left in
 * the box and the number of requests in the server's journal. `init` builds a new store, fake
 * clock, client and repository for each test row, so no row sees another's memory. A test sets the
 * server's template with serve(), runs the coroutine to its end with get(), and uses requests() to
 * tell an answer from memory from one that was fetched. Time passes for the repository when a test
 * advances the fake clock, so the age limit is tried without waiting.
 */
#include "app/core/storage/box/box_store.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/wait.h"
#include "app/features/assistant/data/assistant_instructions_repository.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

// The server's templates as the assistant gets them, against the dev server on loopback: the
// 15-minute age per language, one request for concurrent asks, and the stored copy whenever the
// server gives nothing usable.
class AssistantInstructionsRepositoryTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // One directory serves the whole run, which is why `init` deletes the box from disk before
    // opening it.
    QTemporaryDir dir_;
    std::unique_ptr<BoxStore> boxes_;
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<RestClientFixture> rest_;
    std::unique_ptr<AssistantInstructionsRepository> repository_;
    // Points into `boxes_` and is good only as long as that store lives; `init` sets it anew for
    // each row.
    Box* box_ = nullptr;

    void serve(const QString& locale, const QJsonValue& body)
    {
        const auto reply =
            server_.request("POST", "/__test__/assistant/instructions", {{"locale", locale}, {"body", body}});
        QCOMPARE(reply.status, 200);
    }

    // Blocks until the coroutine has ended. It returns a value, so QCOMPARE, which leaves by a
    // plain `return`, cannot be used here; qFatal ends the run instead.
    std::optional<QString> get(const QString& code)
    {
        Outcome<std::optional<QString>> out;
        start(repository_->get(code), out);
        if (!waitFor(out))
            qFatal("the repository did not answer");
        if (out.error)
            qFatal("the repository failed");
        return *out.value;
    }

    // The tests expect the calls made by serve() to be left out: two serves and one fetch count as
    // 1.
    int requests() { return int(server_.journal("/assistant/instructions").size()); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    }

    // Tears down from the user to the used: the repository holds references to the box, the client
    // and the clock, and the client fixture was given the clock, so both go before those are
    // replaced.
    void init()
    {
        server_.reset();
        repository_.reset();
        rest_.reset();
        boxes_ = std::make_unique<BoxStore>(dir_.path());
        boxes_->deleteBoxFromDisk(AssistantInstructionsRepository::kBoxName);
        BoxOptions texts;
        texts.values = BoxValues::Text;
        box_ = &boxes_->openBox(AssistantInstructionsRepository::kBoxName, texts);
        clock_ = std::make_unique<FakeClock>();
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), *clock_);
        rest_->tokens->access = server_.mintTokens().accessToken;
        repository_ = std::make_unique<AssistantInstructionsRepository>(*rest_->dio, *box_, *clock_);
    }

    // The repository goes before the store because it holds a reference to a box in it.
    void cleanup()
    {
        repository_.reset();
        boxes_.reset();
    }

    // The two rows sit on either side of the limit of 900 s: at 899 s the text still comes from
    // memory, at exactly 900 s it is already too old.
    void answerIsKeptForFifteenMinutes_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("gets");
        QTest::newRow("899 s: from memory") << 899 << "first" << 1;
        QTest::newRow("900 s: asked again") << 900 << "second" << 2;
    }

    void answerIsKeptForFifteenMinutes()
    {
        QFETCH(int, seconds);
        QFETCH(QString, second);
        QFETCH(int, gets);
        serve("en", "first");
        QCOMPARE(get("en"), std::optional<QString>("first"));
        // The fetched text must be in the box at once, not just in memory.
        QCOMPARE(box_->getText("body_en"), std::optional<QString>("first"));
        QCOMPARE(server_.journal("/assistant/instructions").at(0).toObject().value("query").toString(),
                 QStringLiteral("locale=en"));

        serve("en", "second");
        clock_->advance(std::chrono::seconds(seconds));
        QCOMPARE(get("en"), std::optional<QString>(second));
        QCOMPARE(requests(), gets);
        // In the 899 s row no second fetch took place, so the box must still hold "first" although
        // the server has "second".
        QCOMPARE(box_->getText("body_en"), std::optional<QString>(second));
    }

    // Two prompt builds right after start-up: one request, both get its answer; another language
    // fetches on its own.
    void concurrentAsksShareOneRequestPerLanguage()
    {
        serve("en", "english");
        serve("de", "deutsch");
        // The delay keeps the first "en" request unanswered while the second ask arrives; without
        // it the second could be served from memory and prove nothing about sharing.
        server_.delay("/assistant/instructions", 200);
        Outcome<std::optional<QString>> first, second, german;
        start(repository_->get("en"), first);
        start(repository_->get("en"), second);
        start(repository_->get("de"), german);
        QVERIFY(waitFor(first) && waitFor(second) && waitFor(german));
        QCOMPARE(*first.value, std::optional<QString>("english"));
        QCOMPARE(*second.value, std::optional<QString>("english"));
        QCOMPARE(*german.value, std::optional<QString>("deutsch"));
        // Three asks make two requests: one shared by both "en" asks and one for "de".
        QCOMPARE(requests(), 2);

        // The fetch's record went with it: a later ask within the age is answered from memory.
        QCOMPARE(get("en"), std::optional<QString>("english"));
        QCOMPARE(requests(), 2);
    }

    // Each row is one way for an answer to hold no usable template, by status or by shape;
    // `stored` tells whether a copy waits in the box.
    void unusableAnswerGivesTheStoredCopy_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<bool>("stored");
        QTest::newRow("empty body") << 200 << QJsonValue(QJsonObject{{"body", ""}}) << true;
        QTest::newRow("null body") << 200 << QJsonValue(QJsonObject{{"body", QJsonValue::Null}}) << true;
        QTest::newRow("no body member") << 200 << QJsonValue(QJsonObject{{"locale", "en"}}) << true;
        QTest::newRow("body not a text") << 200 << QJsonValue(QJsonObject{{"body", 42}}) << true;
        QTest::newRow("answer not an object") << 200 << QJsonValue(QJsonArray{"body"}) << true;
        QTest::newRow("plain text answer") << 200 << QJsonValue("body") << true;
        QTest::newRow("server error") << 500 << QJsonValue(QJsonObject{{"error", "boom"}}) << true;
        QTest::newRow("server error, nothing stored") << 500 << QJsonValue(QJsonObject{{"error", "boom"}}) << false;
        QTest::newRow("empty body, nothing stored") << 200 << QJsonValue(QJsonObject{{"body", ""}}) << false;
    }

    void unusableAnswerGivesTheStoredCopy()
    {
        QFETCH(int, status);
        QFETCH(QJsonValue, answer);
        QFETCH(bool, stored);
        // Written straight to the box, so the repository has nothing in memory for "en" and can
        // find the text only as its stored copy.
        if (stored)
            box_->putText("body_en", "kept");
        server_.scriptAnswer("/assistant/instructions", status, answer);
        QCOMPARE(get("en"), stored ? std::optional<QString>("kept") : std::nullopt);
        // A bad answer must neither overwrite the copy nor create one where there was none.
        QCOMPARE(box_->getText("body_en"), stored ? std::optional<QString>("kept") : std::nullopt);

        // Memory was left alone: the next ask goes to the server at once and takes its answer.
        serve("en", "fresh");
        // The clock has not moved since the failed ask, so a failure remembered as an answer would
        // show up here.
        QCOMPARE(get("en"), std::optional<QString>("fresh"));
        QCOMPARE(box_->getText("body_en"), std::optional<QString>("fresh"));
    }

    // An empty answer after a good one keeps the good one stored and asks again next time.
    void emptyAnswerKeepsTheLastTemplate()
    {
        serve("fr", "bonjour");
        QCOMPARE(get("fr"), std::optional<QString>("bonjour"));
        // Moving on by the whole kMaxAge is enough, since a text must be younger than that to be
        // used.
        clock_->advance(AssistantInstructionsRepository::kMaxAge);
        serve("fr", "");
        QCOMPARE(get("fr"), std::optional<QString>("bonjour"));
        QCOMPARE(get("fr"), std::optional<QString>("bonjour"));
        // One good fetch and two that came back empty: the stored copy given after the second does
        // not count as fresh, so the third ask goes out too.
        QCOMPARE(requests(), 3);
    }
};

QTEST_GUILESS_MAIN(AssistantInstructionsRepositoryTest)
#include "assistant_instructions_repository_test.moc"
