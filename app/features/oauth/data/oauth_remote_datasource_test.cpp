/*
 * Runs the consent calls from the repository down to a local development server, and checks what
 * goes over the wire, what comes back and how failures surface. Each case starts with a reset
 * server, a new client and repository, and one registered application "a" used by the signed-in
 * user ann. Requests are seen from two sides: the server's journal shows the query, and an
 * interceptor in the client keeps the JSON bodies. The later cases leave the server aside and test
 * the decoding of grant details and the record of approved destinations, the latter with an
 * in-memory store that can be told to fail.
 */
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/in_memory_secure_storage.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/wait.h"
#include "app/features/oauth/data/oauth_remote_datasource.h"
#include "app/features/oauth/data/oauth_repository_impl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// Keeps the JSON body of every request exactly as it was written, key order included.
class BodyRecorder final : public Interceptor {
public:
    QList<QByteArray> bodies;
    QCoro::Task<> onRequest(HttpRequest& request) override
    {
        // Requests without a JSON body add nothing, so after one grant-info call and one approval
        // the list holds exactly one entry.
        if (const auto* json = std::get_if<OrderedJson>(&request.body.value))
            bodies << json->toJson();
        // Nothing is awaited here, so this statement is what makes the function a coroutine that
        // returns a finished task.
        co_return;
    }
};

// Goes through the same parser as a real link, so the cases write their parameters
// percent-encoded.
OAuthAuthorizeParams datasourceParams(const QString& query)
{
    return OAuthAuthorizeParams::fromUri(QStringLiteral("/oauth/authorize?") + query);
}

}  // namespace

class OAuthRemoteDatasourceTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Members are destroyed in reverse order, so the clock outlives the fixture built on it, and
    // the store outlives the repository that reaches it by reference.
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<RestClientFixture> rest_;
    InMemorySecureStorage store_;
    std::unique_ptr<OAuthRepositoryImpl> repository_;
    // Not owned: the HTTP client of rest_ owns the recorder, so the pointer is valid only until
    // init() resets rest_.
    BodyRecorder* bodies_ = nullptr;
    DevServer::Tokens ann_;

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        server_.reset();
        // The old objects go in order of dependence: the repository first, then the fixture, and
        // only then is the clock replaced that the fixture was given by reference.
        repository_.reset();
        rest_.reset();
        clock_ = std::make_unique<FakeClock>();
        const QString base = server_.baseUrl().toString();
        rest_ = std::make_unique<RestClientFixture>(base, *clock_);
        auto recorder = std::make_unique<BodyRecorder>();
        // Taken before the move, because the unique_ptr is empty afterwards.
        bodies_ = recorder.get();
        rest_->dio->rawClient().addInterceptor(std::move(recorder));
        // The store is a member that lives through all cases, so its entries and failure switches
        // have to be put back by hand.
        store_.entries.clear();
        store_.failReads = store_.failWrites = false;
        repository_ = std::make_unique<OAuthRepositoryImpl>(std::make_shared<OAuthRemoteDatasource>(rest_->dio),
                                                            std::make_shared<OAuthApprovedDestinations>(store_));
        ann_ = server_.mintTokens({}, {{"username", "ann"}});
        // The token makes the following calls run as ann; the server is reset for each case, so a
        // new one is minted each time.
        rest_->tokens->access = ann_.accessToken;
        // The cases depend on this registration: two redirects on host "x" that differ only in
        // their query, and the scopes openid and email. The refusal rows each depart from it in
        // one point.
        const auto reply = server_.request(
            "POST", "/__test__/oauth/clients",
            {{"clientId", "a"},
             {"name", "Acme"},
             {"logo", "https://x/logo.png"},
             {"redirectUris", QJsonArray{"https://x/cb", "https://x/cb?tenant=1"}},
             {"scopes",
              QJsonArray{QJsonObject{{"key", "openid"}, {"label", "Sign-in"}, {"description", "Who you are"}},
                         QJsonObject{{"key", "email"}, {"label", "Email"}, {"description", "Your address"}}}}});
        // A failed check in init() makes Qt Test skip the case itself, so a rejected registration
        // shows up here and not as a puzzling later failure.
        QCOMPARE(reply.status, 200);
    }

    // Grant-info query and approval body carry the same keys in the same order.
    void sendsTheSameKeysInOrder_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("sent");
        // The link has its keys in another order than the one expected. The second text is written
        // without percent-encoding, because the test decodes the query before it compares.
        QTest::newRow("all keys, shuffled in the link")
            << "nonce=n&state=s%201&client_id=a&code_challenge_method=S256&scope=email%20openid"
               "&code_challenge=c&redirect_uri=https%3A%2F%2Fx%2Fcb&response_type=code"
            << "client_id=a&redirect_uri=https://x/cb&scope=email openid&response_type=code&state=s 1"
               "&code_challenge=c&code_challenge_method=S256&nonce=n";
        // A link without response_type still sends "code", while the absent state, nonce and
        // challenge keys do not appear at all.
        QTest::newRow("no response type, no optional keys")
            << "scope=openid&redirect_uri=https%3A%2F%2Fx%2Fcb&client_id=a"
            << "client_id=a&redirect_uri=https://x/cb&scope=openid&response_type=code";
        // The link has no scope, yet the key goes out with an empty value.
        QTest::newRow("empty scope still sent") << "client_id=a&redirect_uri=https%3A%2F%2Fx%2Fcb"
                                                << "client_id=a&redirect_uri=https://x/cb&scope=&response_type=code";
    }
    void sendsTheSameKeysInOrder()
    {
        QFETCH(QString, query);
        QFETCH(QString, sent);
        const OAuthAuthorizeParams p = datasourceParams(query);

        const auto info = run(repository_->getGrantInfo(p), clock_.get());
        QVERIFY(info.value);
        const auto approved = run(repository_->approve(p), clock_.get());
        QVERIFY(approved.value);

        const QJsonArray entries = server_.journal("/oauth/mobile/grant-info");
        QCOMPARE(entries.size(), 1);
        // Percent-decoding leaves "+" alone, so the space in "s 1" has to travel as "%20" to
        // match. Decoding the whole query at once works because no value in the rows contains "&"
        // or "=".
        const QString wireQuery =
            QUrl::fromPercentEncoding(entries.first().toObject().value("query").toString().toUtf8());
        QCOMPARE(wireQuery, sent);

        QCOMPARE(bodies_->bodies.size(), 1);
        OrderedJson expected = OrderedJson::object();
        // Splits at the first "=" only, so the rest of the pair is the value; "scope=" gives an
        // empty value, which must be in the body too.
        for (const QString& pair : sent.split('&'))
            expected.set(pair.section('=', 0, 0), pair.section('=', 1));
        // Compares the bytes as written, so a changed key order fails even where the members are
        // equal.
        QCOMPARE(bodies_->bodies.first(), expected.toJson());
    }

    void approvalRedirectsWithCodeAndStateAndIsRemembered()
    {
        // The redirect already has a query of its own and the state contains an encoded "&", the
        // two places where putting the answer URL together can go wrong.
        const OAuthAuthorizeParams p =
            datasourceParams("client_id=a&redirect_uri=https%3A%2F%2Fx%2Fcb%3Ftenant%3D1&scope=openid&state=s%26t");
        const auto first = run(repository_->getGrantInfo(p), clock_.get());
        QVERIFY(first.value);
        QCOMPARE(first.value->clientName, "Acme");
        QCOMPARE(first.value->clientLogo, std::optional<QString>("https://x/logo.png"));
        // The application has two scopes registered but the link asks for openid alone, so only
        // that one is described.
        QCOMPARE(first.value->scopes.size(), 1);
        QCOMPARE(first.value->scopes.first(), (ScopeDescriptor{"openid", "Sign-in", "Who you are"}));
        QVERIFY(!first.value->remembered);

        const auto approved = run(repository_->approve(p), clock_.get());
        QVERIFY(approved.value);
        const QUrl redirect(approved.value->redirectUri);
        QCOMPARE(redirect.host(), "x");
        // The code has to be joined with "&" behind the existing "tenant=1". The fully encoded
        // form keeps "%26" in the state distinguishable from a separator.
        QVERIFY(redirect.query(QUrl::FullyEncoded).startsWith("tenant=1&code="));
        QVERIFY(redirect.query(QUrl::FullyEncoded).endsWith("&state=s%26t"));

        const auto again = run(repository_->getGrantInfo(p), clock_.get());
        // The same request reported false before the approval, so the change comes from the
        // approval itself.
        QVERIFY(again.value && again.value->remembered);
    }

    void refusesWhatTheClientDidNotRegister_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown client") << "client_id=b&redirect_uri=https%3A%2F%2Fx%2Fcb&scope=openid"
                                        << "invalid_client";
        QTest::newRow("empty client") << "redirect_uri=https%3A%2F%2Fx%2Fcb&scope=openid"
                                      << "invalid_client";
        // The parameters parse without complaint; it is the server that refuses this type.
        QTest::newRow("token response type")
            << "client_id=a&redirect_uri=https%3A%2F%2Fx%2Fcb&scope=openid&response_type=token"
            << "unsupported_response_type";
        QTest::newRow("foreign redirect") << "client_id=a&redirect_uri=https%3A%2F%2Fevil%2Fcb&scope=openid"
                                          << "invalid_request";
        // openid is registered and admin is not: one unknown scope is enough to refuse the whole
        // request.
        QTest::newRow("unknown scope") << "client_id=a&redirect_uri=https%3A%2F%2Fx%2Fcb&scope=openid%20admin"
                                       << "invalid_scope";
    }
    void refusesWhatTheClientDidNotRegister()
    {
        QFETCH(QString, query);
        QFETCH(QString, error);
        const OAuthAuthorizeParams p = datasourceParams(query);
        // Both calls must refuse on their own, so an approval sent without asking for the grant
        // details first gets the same error.
        for (const bool approving : {false, true}) {
            std::optional<ApiException> failure;
            if (approving)
                failure = run(repository_->approve(p), clock_.get()).errorAs<ApiException>();
            else
                failure = run(repository_->getGrantInfo(p), clock_.get()).errorAs<ApiException>();
            QVERIFY(failure);
            QCOMPARE(failure->statusCode(), std::optional<int>(400));
            // An answer without data becomes an empty object here, so the case fails on the
            // comparison with an empty text.
            QCOMPARE(failure->data().value_or(QJsonObject()).value("error").toString(), error);
        }
    }

    void decodesGrantInfoStrictly_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        const QByteArray scope = R"({"key":"k","label":"L","description":"D"})";
        QTest::newRow("complete") << QByteArray(R"({"client_name":"A","client_logo":"u","scopes":[)" + scope
                                                + R"(],"remembered":false})")
                                  << true;
        // A null logo is accepted, unlike the missing or wrongly typed members in the rows below.
        QTest::newRow("logo null") << QByteArray(
            R"({"client_name":"A","client_logo":null,"scopes":[],"remembered":true})")
                                   << true;
        QTest::newRow("no remembered") << QByteArray(R"({"client_name":"A","scopes":[]})") << false;
        QTest::newRow("no scopes") << QByteArray(R"({"client_name":"A","remembered":false})") << false;
        // The text "true" is not converted; remembered has to be a JSON boolean.
        QTest::newRow("remembered as text")
            << QByteArray(R"({"client_name":"A","scopes":[],"remembered":"true"})") << false;
        QTest::newRow("name as number") << QByteArray(R"({"client_name":1,"scopes":[],"remembered":false})") << false;
        QTest::newRow("scope without description")
            << QByteArray(R"({"client_name":"A","scopes":[{"key":"k","label":"L"}],"remembered":false})") << false;
        QTest::newRow("scope not an object")
            << QByteArray(R"({"client_name":"A","scopes":["k"],"remembered":false})") << false;
    }
    void decodesGrantInfoStrictly()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        const QJsonValue value = QJsonDocument::fromJson(json).object();
        bool decoded = false;
        try {
            const GrantInfo info = GrantInfo::fromJson(value);
            // Set before the round trip, so decoded tells only whether the first fromJson()
            // accepted the input.
            decoded = true;
            // Writing the details out and reading them again must give an equal value, which would
            // reveal a member that toJson() drops or renames.
            QCOMPARE(GrantInfo::fromJson(QJsonDocument::fromJson(info.toJson().toJson()).object()), info);
        } catch (const JsonDecodeError&) {
        }
        QCOMPARE(decoded, valid);
    }

    void approvalWithoutRedirectIsAFailure()
    {
        // The status is 200 and the member is called "redirect" instead of "redirect_uri", so the
        // failure can come only from decoding the answer.
        server_.scriptAnswer("/oauth/mobile/approve", 200, QJsonObject{{"redirect", "https://x/cb"}});
        const auto out =
            run(repository_->approve(datasourceParams("client_id=a&redirect_uri=https%3A%2F%2Fx%2Fcb")), clock_.get());
        QVERIFY(out.errorAs<JsonDecodeError>());
    }

    // What the app keeps of an approval: the destination's scheme and ASCII host, per user and
    // application; a look-alike host, another application or another user is not approved.
    void approvedDestinationsArePerUserClientAndHost_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<bool>("approved");
        QTest::newRow("same address") << "ann"
                                      << "a"
                                      << "https://x.example/cb" << true;
        QTest::newRow("other path, same host") << "ann"
                                               << "a"
                                               << "https://x.example/other?q=1" << true;
        QTest::newRow("host in capitals") << "ann"
                                          << "a"
                                          << "https://X.EXAMPLE/cb" << true;
        QTest::newRow("other host") << "ann"
                                    << "a"
                                    << "https://y.example/cb" << false;
        // U+0445 looks like the Latin "x", but the ASCII form of this host starts with "xn--", so
        // it differs from "x.example".
        QTest::newRow("cyrillic look-alike") << "ann"
                                             << "a" << QString::fromUtf8("https://\u0445.example/cb") << false;
        QTest::newRow("other scheme") << "ann"
                                      << "a"
                                      << "zorvaid://x.example/cb" << false;
        QTest::newRow("other client") << "ann"
                                      << "b"
                                      << "https://x.example/cb" << false;
        QTest::newRow("other user") << "bob"
                                    << "a"
                                    << "https://x.example/cb" << false;
        // An empty redirect has no host, so the answer is false before the store is read.
        QTest::newRow("no redirect") << "ann"
                                     << "a"
                                     << "" << false;
    }
    void approvedDestinationsArePerUserClientAndHost()
    {
        QFETCH(QString, user);
        QFETCH(QString, client);
        QFETCH(QString, redirect);
        QFETCH(bool, approved);
        store_.entries.insert("user_id", "ann");
        // Asked once before the approval, so that a later true is known to come from the record.
        QVERIFY(!QCoro::waitFor(repository_->isApprovedDestination("a", "https://x.example/cb")));
        QCoro::waitFor(repository_->rememberApprovedDestination("a", "https://x.example/cb"));
        // Changes the signed-in user between approval and question. For "bob" the record still
        // holds ann's approval, but under her id, so the lookup finds nothing.
        store_.entries.insert("user_id", user);
        QCOMPARE(QCoro::waitFor(repository_->isApprovedDestination(client, redirect)), approved);
    }

    // A store that fails makes the app ask again; neither call throws.
    void unreadableApprovalsAskAgain()
    {
        store_.entries.insert("user_id", "ann");
        store_.failWrites = true;
        // The failed write is logged inside approve() and does not throw, so the next line runs
        // and finds nothing stored.
        QCoro::waitFor(repository_->rememberApprovedDestination("a", "https://x.example/cb"));
        QVERIFY(!QCoro::waitFor(repository_->isApprovedDestination("a", "https://x.example/cb")));
        store_.failWrites = false;
        // The same approval now succeeds, which shows that the failed attempt left nothing behind
        // that blocks a later one.
        QCoro::waitFor(repository_->rememberApprovedDestination("a", "https://x.example/cb"));
        QVERIFY(QCoro::waitFor(repository_->isApprovedDestination("a", "https://x.example/cb")));
        // The approval is still in the store at this point; only reading fails, and that alone
        // turns the answer into false.
        store_.failReads = true;
        QVERIFY(!QCoro::waitFor(repository_->isApprovedDestination("a", "https://x.example/cb")));
    }
};

QTEST_GUILESS_MAIN(OAuthRemoteDatasourceTest)
#include "oauth_remote_datasource_test.moc"
