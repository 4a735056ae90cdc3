/*
 * Checks the wallet repository end to end: calls go through the real data source and REST client
 * to a local dev server, and the results are compared with what that server answered, recorded in
 * its journal or holds as state. Each test starts from a reset server, a new clock, a new client
 * and a newly minted account whose token the client carries. Tests steer the server through its
 * "/__test__/" endpoints or by scripting the answer of one path. The coroutines are driven by run,
 * which hands back either a value or an error, so a test can inspect a failure without catching
 * it.
 */
#include "app/core/api/api_exception.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/realtime_rig.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/wait.h"
#include "app/core/utils/json_reader.h"
#include "app/features/billing/data/billing_remote_data_source.h"
#include "app/features/billing/data/billing_repository_impl.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Journal entries of one method and path.
QJsonArray requestsOf(DevServer& server, const QByteArray& method, const QString& path)
{
    // Filtering by method matters where a test counts calls: a path's journal alone does not tell
    // a POST from a GET. The journal's order is kept.
    QJsonArray out;
    for (const QJsonValue& entry : server.journal(path))
        if (entry.toObject().value("method").toString() == QLatin1String(method))
            out.append(entry);
    return out;
}

}  // namespace

// The wallet's repository against the dev server, through the real REST client.
class BillingRepositoryTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Declared before rest_, which is built on it, so the client is destroyed first.
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<RestClientFixture> rest_;
    std::shared_ptr<BillingRepositoryImpl> repository_;
    DevServer::Tokens ann_;

    // The amount is text, so it can exceed any integer type. A failed check marks the test as
    // failed but returns only from this helper; the calling test runs on.
    void setBalance(const QString& planck)
    {
        const auto reply =
            server_.request("POST", "/__test__/billing/balance", {{"userId", ann_.userId}, {"balancePlanck", planck}});
        QCOMPARE(reply.status, 200);
    }

    // Asks the server directly, past the repository, so a test can see what was booked even when
    // the client's balance read is made to fail.
    QJsonObject billingState()
    {
        return server_.request("GET", "/__test__/billing/state?userId=" + ann_.userId).json();
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        server_.reset();
        // The repository and client of the previous test go before the clock they were built on is
        // replaced.
        repository_.reset();
        rest_.reset();
        clock_ = std::make_unique<FakeClock>();
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), *clock_);
        repository_ = std::make_shared<BillingRepositoryImpl>(std::make_shared<BillingRemoteDataSource>(rest_->dio));
        ann_ = server_.mintTokens({}, {{"username", "ann"}});
        // The token store belongs to the fixture, so the token has to be set again after each
        // rebuild.
        rest_->tokens->access = ann_.accessToken;
    }

    void balanceBeyond64BitsArrivesAsText()
    {
        // Thirty digits, where an unsigned 64-bit integer ends at twenty and a double keeps about
        // sixteen: a detour through a number would change the value.
        setBalance("123456789012345678901234567890");
        const auto balance = run(repository_->getBalance(), clock_.get());
        QVERIFY(balance.value);
        QCOMPARE(balance.value->balancePlanck, "123456789012345678901234567890");
        // One micro unit is 1000000 planck, so the point moves six digits to the left:
        // ...901234567890 becomes ...901234.567890, and the trailing zero is dropped.
        QCOMPARE(balance.value->balanceMicroZrv, "123456789012345678901234.56789");
        QVERIFY(balance.value->recentTx.isEmpty());
    }

    void purchaseOfStarterPostsNoBodyThenReadsTheBalanceOnce()
    {
        setBalance("1500000");
        server_.clearJournal();
        const auto result = run(repository_->purchase("starter"), clock_.get());
        QVERIFY(result.value);
        QVERIFY(result.value->balance);
        // The starter package adds 1000000000 planck: 1500000 + 1000000000 = 1001500000. The read
        // therefore shows the balance after the purchase, not before it.
        QCOMPARE(result.value->balance->balancePlanck, "1001500000");
        QCOMPARE(result.value->balance->recentTx.first().type, "TOPUP");

        const QJsonArray journal = server_.journal();
        // The unfiltered journal is counted, so a repeated read or any other extra request would
        // fail here too.
        QCOMPARE(journal.size(), 2);
        const QJsonObject post = journal.at(0).toObject();
        QCOMPARE(post.value("method").toString(), "POST");
        QCOMPARE(post.value("path").toString(), "/billing/purchase/starter");
        // A missing key would be undefined, which isNull does not accept: the journal entry has to
        // carry an explicit null body.
        QVERIFY(post.value("body").isNull());
        const QJsonObject read = journal.at(1).toObject();
        QCOMPARE(read.value("method").toString(), "GET");
        QCOMPARE(read.value("path").toString(), "/billing/balance");
    }

    void purchaseTellsTheUsersSocketsTheNewBalance()
    {
        RealtimeRig rig({server_.baseUrl().toString()}, Clock::system());
        // The socket has to be connected before the purchase, since the event is sent to the
        // sockets the user has at that moment.
        QVERIFY(rig.connectAs(ann_));
        const auto result = run(repository_->purchase("starter"), clock_.get());
        QVERIFY(result.value && result.value->balance);
        const QString txId = result.value->balance->recentTx.first().id;

        QJsonObject event;
        // The macro runs this lambda again on every poll, for up to five seconds. It also stores
        // the matching event for the comparison below; if several match, the last one stays.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto reply = server_.request("GET", "/__test__/sockets/received?userId=" + ann_.userId);
                for (const QJsonValue& socket : reply.json().value("sockets").toArray())
                    for (const QJsonValue& e : socket.toObject().value("received").toArray())
                        if (e.toObject().value("event").toString() == "billing_balance_changed")
                            event = e.toObject();
                return !event.isEmpty();
            }(),
            5000);
        // The whole object is compared, so an additional field fails the test. The account began
        // at zero, which makes the new balance the package's 1000000000, and txId ties the event
        // to the transaction returned over REST.
        QCOMPARE(event.value("data").toObject(),
                 QJsonObject({{"balancePlanck", "1000000000"}, {"reason", "topup"}, {"txId", txId}}));
        rig.session.disconnect();
    }

    // Once the purchase call has succeeded the purchase has happened: a failed balance read must
    // not report it as failed, or the user would buy it a second time.
    void purchaseWhoseBalanceReadFailsStillSucceeds_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("body");
        QTest::newRow("server error") << 500 << QJsonValue(QJsonObject{{"message", "Down"}});
        // The status is fine but the number 5 is not accepted as a balance, so the exception comes
        // from decoding and not from the HTTP status. The repository has to absorb both kinds.
        QTest::newRow("balance of the wrong shape") << 200 << QJsonValue(QJsonObject{{"balancePlanck", 5}});
    }
    void purchaseWhoseBalanceReadFailsStillSucceeds()
    {
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        // Only the balance path is scripted; the purchase is still handled and booked by the dev
        // server, which the last check confirms.
        server_.scriptAnswer("/billing/balance", status, body, 5, "GET");
        const auto result = run(repository_->purchase("starter"), clock_.get());
        QVERIFY2(!result.error, "a booked purchase was reported as failed");
        QVERIFY(result.value);
        // Success without a balance is how the repository says "bought, but the new balance is
        // unknown".
        QVERIFY(!result.value->balance);
        QCOMPARE(requestsOf(server_, "POST", "/billing/purchase/starter").size(), 1);
        QCOMPARE(billingState().value("balancePlanck").toString(), "1000000000");
    }

    void purchaseThatIsNotConfirmedFailsWithoutReadingTheBalance_data()
    {
        QTest::addColumn<QString>("packageId");
        QTest::addColumn<int>("status");  // 0: the server's own answer
        QTest::addColumn<bool>("apiError");
        QTest::addColumn<QString>("message");
        // A 200 with a null body is not an object, so it counts as unconfirmed and fails in
        // decoding, without an ApiException.
        QTest::newRow("empty answer") << "starter" << 200 << false << "";
        QTest::newRow("unknown package") << "gold" << 0 << true << "Unknown package";
        // The id reaches the server as one path segment: its own answer, not a route miss.
        QTest::newRow("id with a slash and a blank") << "star/ter x" << 0 << true << "Unknown package";
    }
    void purchaseThatIsNotConfirmedFailsWithoutReadingTheBalance()
    {
        QFETCH(QString, packageId);
        QFETCH(int, status);
        QFETCH(bool, apiError);
        QFETCH(QString, message);
        if (status)
            server_.scriptAnswer("/billing/purchase/" + packageId, status, QJsonValue::Null, 1, "POST");
        const auto result = run(repository_->purchase(packageId), clock_.get());
        QVERIFY(!result.value);
        if (apiError) {
            const auto error = result.errorAs<ApiException>();
            QVERIFY(error);
            // An error that carries no status becomes 0 here and fails the comparison, where
            // reading an empty optional would not be defined.
            QCOMPARE(error->statusCode().value_or(0), 404);
            QCOMPARE(error->message(), message);
        } else {
            QVERIFY(result.errorAs<JsonDecodeError>());
        }
        // The purchase call's exception leaves the repository before its balance read begins, so
        // no GET may appear.
        QCOMPARE(requestsOf(server_, "GET", "/billing/balance").size(), 0);
    }

    void listAnswersAreDecodedAllOrNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("body");
        const QJsonObject tx{{"id", "t"}, {"type", "SPEND"}, {"amountPlanck", "-1"}, {"createdAt", "x"}};
        QTest::newRow("transactions in an object")
            << "/billing/transactions" << QJsonValue(QJsonObject{{"items", QJsonArray{}}});
        QTest::newRow("one bad transaction")
            << "/billing/transactions" << QJsonValue(QJsonArray{tx, QJsonObject{{"id", "u"}}});
        QTest::newRow("a transaction that is text") << "/billing/transactions" << QJsonValue(QJsonArray{tx, "t"});
        QTest::newRow("package without highlights")
            << "/billing/packages"
            << QJsonValue(QJsonArray{
                   QJsonObject{{"id", "p"}, {"amountPlanck", "1"}, {"priceEurCents", 1}, {"label", QJsonObject{}}}});
        QTest::newRow("price book in an object") << "/billing/pricebook" << QJsonValue(QJsonObject{});
        QTest::newRow("toggle enabled as text")
            << "/billing/settings/toggles"
            << QJsonValue(QJsonArray{QJsonObject{{"featureKey", "web_search"}, {"enabled", "yes"}}});
    }
    void listAnswersAreDecodedAllOrNothing()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, body);
        // Each row is answered with 200, so the failure cannot come from the HTTP status.
        server_.scriptAnswer(path, 200, body);
        // The calls return different result types but share the error's type, so the lambda
        // reduces them to that. Paths without a branch fall through to the toggles: a row for
        // another endpoint needs its own branch.
        auto failure = [&]() -> std::exception_ptr {
            if (path == "/billing/transactions")
                return run(repository_->getTransactions(), clock_.get()).error;
            if (path == "/billing/packages")
                return run(repository_->getPackages(), clock_.get()).error;
            if (path == "/billing/pricebook")
                return run(repository_->getPricebook(), clock_.get()).error;
            return run(repository_->getToggles(), clock_.get()).error;
        }();
        QVERIFY(failure);
        // An exception_ptr does not reveal its type, so it is thrown again to check that decoding
        // was what failed.
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, std::rethrow_exception(failure));
    }

    void listsKeepTheServersOrder()
    {
        // The ids run "b", "a" and the dates from newer to older, so sorting by id or by ascending
        // date would show. The second record also covers a null featureKey and a filled metadata,
        // both left out of the first.
        const QJsonArray operations{
            QJsonObject{{"id", "b"}, {"type", "SPEND"}, {"amountPlanck", "-1"}, {"createdAt", "2025-03-07T09:05:00Z"}},
            QJsonObject{{"id", "a"},
                        {"type", "TOPUP"},
                        {"amountPlanck", "5"},
                        {"createdAt", "2025-03-06T09:05:00Z"},
                        {"featureKey", QJsonValue::Null},
                        {"metadata", QJsonObject{{"n", 1}}}},
        };
        QCOMPARE(
            server_
                .request("POST", "/__test__/billing/operations", {{"userId", ann_.userId}, {"operations", operations}})
                .status,
            200);
        const auto txs = run(repository_->getTransactions(), clock_.get());
        QVERIFY(txs.value);
        QCOMPARE(txs.value->size(), 2);
        QCOMPARE(txs.value->at(0).id, "b");
        // If metadata were lost, value_or would give an empty object and a plain mismatch.
        QCOMPARE(txs.value->at(1).metadata.value_or(QJsonObject()), QJsonObject({{"n", 1}}));

        const auto packages = run(repository_->getPackages(), clock_.get());
        QVERIFY(packages.value);
        QStringList ids;
        for (const BillingPackageEntity& p : *packages.value)
            ids << p.id;
        // An alphabetical sort would put "pro" first.
        QCOMPARE(ids, (QStringList{"starter", "standard", "pro"}));

        const auto pricebook = run(repository_->getPricebook(), clock_.get());
        QVERIFY(pricebook.value);
        QVERIFY(!pricebook.value->isEmpty());
    }

    void setToggleSendsOnlyTheSwitch()
    {
        server_.clearJournal();
        const auto toggle = run(repository_->setToggle("web_search", false), clock_.get());
        QVERIFY(toggle.value);
        QCOMPARE(*toggle.value, (FeatureToggleEntity{"web_search", false}));
        const QJsonArray patches = requestsOf(server_, "PATCH", "/billing/settings/toggles/web_search");
        QCOMPARE(patches.size(), 1);
        // Comparing the whole body proves that the feature key is not sent a second time beside
        // the switch.
        QCOMPARE(patches.at(0).toObject().value("body").toObject(), QJsonObject({{"enabled", false}}));

        const auto toggles = run(repository_->getToggles(), clock_.get());
        QVERIFY(toggles.value);
        // The list is read back to show that the change was stored and that the switch kept its
        // place, second of six. Adding a toggle to the dev server changes these numbers.
        QCOMPARE(toggles.value->size(), 6);
        QCOMPARE(toggles.value->at(1), (FeatureToggleEntity{"web_search", false}));

        // A key that is not one path segment (it may come from the assistant's tool) stays one.
        const auto odd = run(repository_->setToggle("web_search/../ai_twin", true), clock_.get());
        // Were the slashes and dots taken as path syntax, the request could end at "ai_twin" and
        // switch a different feature. The message shows that the toggle endpoint received the
        // whole text as one unknown key.
        QVERIFY(odd.errorAs<ApiException>());
        QCOMPARE(odd.errorAs<ApiException>()->message(), "Unknown feature");
    }
};

// No widgets are used, so a core application without a display is enough. It still supplies the
// event loop that the network calls and coroutines need.
QTEST_GUILESS_MAIN(BillingRepositoryTest)
#include "billing_repository_test.moc"
