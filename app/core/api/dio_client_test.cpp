// The REST client against the dev server on loopback: token refresh, retries, failover, the
// insufficient-funds hook, error messages, time-outs and the operations.
#include "app/core/api/dio_client.h"
#include "app/core/api/retry_interceptor.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/log_capture.h"
#include "app/core/testing/wait.h"
#include "app/core/utils/async.h"
#include "app/core/utils/url_escape.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// Notes every attempt that reaches the end of the chain, with its base URL and virtual time.
class AttemptRecorder final : public Interceptor {
public:
    struct Attempt {
        QString baseUrl;
        std::int64_t atMs;
        QByteArray authorization;
    };
    explicit AttemptRecorder(Clock& clock) : clock_(clock) {}
    QCoro::Task<> onRequest(HttpRequest& request) override
    {
        attempts.push_back({request.baseUrl, clock_.monotonicMs(), request.header("Authorization")});
        co_return;
    }
    std::vector<Attempt> attempts;

private:
    Clock& clock_;
};

class TestSheet final : public InsufficientFundsPresenter {
public:
    bool canShow() const override { return true; }
    QCoro::Task<> show(InsufficientFundsRequest request) override
    {
        shown.push_back(request);
        if (failNext) {
            failNext = false;
            throw std::runtime_error("sheet broke");
        }
        if (throwOddNext) {
            throwOddNext = false;
            throw 42;
        }
        co_await closed.wait();
    }
    std::vector<InsufficientFundsRequest> shown;
    Completer<bool> closed;
    bool failNext = false;
    bool throwOddNext = false;
};

// Accepts TCP connections and never answers: an https request stalls in its handshake, before
// the request is written, which is what a connection time-out looks like.
class SilentServer {
public:
    SilentServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                held_.push_back(s);
        });
    }
    QString httpsUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(server_.serverPort()); }
    int connections() const { return int(held_.size()); }

private:
    QTcpServer server_;
    std::vector<QTcpSocket*> held_;  // children of the server
};

// Answers every request with a 200 whose body is cut short: the connection closes after a few
// bytes of the promised length.
class CutShortServer {
public:
    CutShortServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                auto* head = new QByteArray;
                QObject::connect(s, &QObject::destroyed, s, [head] { delete head; });
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, head] {
                    head->append(s->readAll());
                    if (head->isEmpty() || !head->contains("\r\n\r\n"))
                        return;
                    head->clear();
                    ++requests;
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"a\":");
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    int requests = 0;

private:
    QTcpServer server_;
};

}  // namespace

class DioClientTest : public QObject {
    Q_OBJECT

    DevServer server_;
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<EndpointService> endpoints_;
    HttpClient* refreshClient_ = nullptr;
    std::shared_ptr<MemoryTokenStore> tokens_;
    TokenProvider* provider_ = nullptr;
    std::unique_ptr<DioClient> dio_;
    AttemptRecorder* recorder_ = nullptr;

    void build(const QStringList& candidates, std::chrono::milliseconds receiveTimeout = 5s,
               const QString& deviceId = QStringLiteral("device-1"))
    {
        dio_.reset();
        clock_ = std::make_unique<FakeClock>();
        EndpointService::Settings settings{candidates.first(), candidates.mid(1), {candidates.first()}};
        endpoints_ = std::make_unique<EndpointService>(settings, EndpointCacheOpener{}, *clock_);
        auto refresh = DioClient::createRefreshClient(*endpoints_, 2s, 5s);
        refreshClient_ = refresh.get();
        tokens_ = std::make_shared<MemoryTokenStore>();
        auto auth = std::make_unique<AuthInterceptor>(std::move(refresh), tokens_);
        provider_ = auth->tokens().get();
        dio_ = DioClient::create(std::move(auth), std::make_shared<FixedDeviceId>(deviceId), *endpoints_, *clock_,
                                 DioClient::Options{2s, receiveTimeout, 500ms});
        auto recorder = std::make_unique<AttemptRecorder>(*clock_);
        recorder_ = recorder.get();
        dio_->rawClient().addInterceptor(std::move(recorder));
    }

    QString base() const { return server_.baseUrl().toString(); }

    int journalCount(const QString& path) { return server_.journal(path).size(); }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        server_.reset();
        build({base()});
    }

    void attachesTokenAndDeviceId()
    {
        tokens_->access = QStringLiteral("at-1");
        server_.scriptAnswer("/profile", 200, QJsonObject{{"ok", true}});
        QVERIFY(run(dio_->get<QJsonObject>("/profile")).value);
        const QJsonObject headers = server_.journal("/profile").last().toObject().value("headers").toObject();
        QCOMPARE(headers.value("Authorization").toString(), QStringLiteral("Bearer at-1"));
        QCOMPARE(headers.value("X-Device-Id").toString(), QStringLiteral("device-1"));
        QCOMPARE(headers.value("Accept").toString(), QStringLiteral("application/json"));

        // No bearer on the password-reset paths; no device header for an empty device id.
        build({base()}, 5s, QString());
        tokens_->access = QStringLiteral("at-1");
        server_.scriptAnswer("/auth/forgot-password", 200, QJsonObject{});
        QVERIFY(run(dio_->post<QJsonValue>("/auth/forgot-password", QJsonObject{{"email", "a@b"}})).value);
        const QJsonObject h2 = server_.journal("/auth/forgot-password").last().toObject().value("headers").toObject();
        QVERIFY(!h2.contains("Authorization"));
        QVERIFY(!h2.contains("X-Device-Id"));
    }

    void refreshesOnceForConcurrent401s()
    {
        const auto demo = server_.demo();
        tokens_->access = QStringLiteral("expired");
        tokens_->refresh = demo.refreshToken;
        server_.scriptAnswers("/profile",
                              {{401, QJsonObject{{"error", "token_expired"}}},
                               {401, QJsonObject{{"error", "token_expired"}}},
                               {200, QJsonObject{{"n", 1}}},
                               {200, QJsonObject{{"n", 2}}}});
        Outcome<QJsonObject> a, b;
        start(dio_->get<QJsonObject>("/profile"), a);
        start(dio_->get<QJsonObject>("/profile"), b);
        QVERIFY(waitFor(a) && waitFor(b));
        QVERIFY(a.value && b.value);
        QCOMPARE(journalCount("/auth/refresh"), 1);
        QVERIFY(tokens_->access && tokens_->access != QStringLiteral("expired"));
        QVERIFY(tokens_->refresh && tokens_->refresh != demo.refreshToken);  // rotated
        const QJsonArray profile = server_.journal("/profile");
        QCOMPARE(profile.size(), 4);
        for (int i = 2; i < 4; ++i) {
            const QJsonObject headers = profile.at(i).toObject().value("headers").toObject();
            QCOMPARE(headers.value("Authorization").toString(), "Bearer " + *tokens_->access);
            QCOMPARE(headers.value("X-Device-Id").toString(), QStringLiteral("device-1"));
        }
        // The new access token is one the server accepts.
        const auto who = server_.request("GET", "/__test__/whoami", {},
                                         {{"Authorization", ("Bearer " + *tokens_->access).toUtf8()}});
        QCOMPARE(who.status, 200);
    }

    void aRedirectToAnotherOriginIsNeverFollowed()
    {
        // "localhost" is the same server under another origin: a followed redirect would show up
        // in the journal.
        DevServer::ScriptedAnswer away;
        away.status = 302;
        away.location = QStringLiteral("http://localhost:%1/health").arg(server_.port());
        server_.scriptAnswers("/profile", {away});
        const auto out = run(dio_->get("/profile"));
        QVERIFY(out.done);
        QVERIFY(out.errorAs<ApiException>());
        QCOMPARE(server_.journal().size(), 1);
        QCOMPARE(server_.journal().at(0).toObject().value("path").toString(), QString("/profile"));
    }

    void aLate401IsReplayedWithTheCurrentTokenWithoutRefreshing()
    {
        tokens_->access = QStringLiteral("old");
        tokens_->refresh = server_.demo().refreshToken;
        server_.scriptAnswers("/profile",
                              {{401, QJsonObject{{"error", "token_expired"}}}, {200, QJsonObject{{"n", 1}}}});
        Outcome<QJsonObject> out;
        start(dio_->get<QJsonObject>("/profile"), out);
        // The request is on its way with "old"; a refresh elsewhere has stored a new token since.
        tokens_->access = QStringLiteral("new");
        QVERIFY(waitFor(out));
        QVERIFY(out.value);
        QCOMPARE(journalCount("/auth/refresh"), 0);
        const QJsonArray profile = server_.journal("/profile");
        QCOMPARE(profile.size(), 2);
        QCOMPARE(profile.at(0).toObject().value("headers").toObject().value("Authorization").toString(),
                 QString("Bearer old"));
        QCOMPARE(profile.at(1).toObject().value("headers").toObject().value("Authorization").toString(),
                 QString("Bearer new"));
    }

    // The same with a real refresh: a request sent with the expired token is held back by the
    // server until another request's refresh has finished; its 401 then replays it with the
    // refreshed token, and the server sees one refresh in all.
    void a401AfterAFinishedRefreshIsReplayedWithoutASecondRefresh()
    {
        tokens_->access = QStringLiteral("expired");
        tokens_->refresh = server_.demo().refreshToken;
        const QJsonObject expired{{"error", "token_expired"}};
        server_.scriptAnswers("/slow", {{401, expired}, {200, QJsonObject{{"n", 1}}}});
        server_.delay("/slow", 800, 1);
        server_.scriptAnswers("/profile", {{401, expired}, {200, QJsonObject{{"n", 2}}}});
        Outcome<QJsonObject> slow, fast;
        start(dio_->get<QJsonObject>("/slow"), slow);
        QTRY_COMPARE(journalCount("/slow"), 1);
        start(dio_->get<QJsonObject>("/profile"), fast);
        QVERIFY(waitFor(fast));
        QVERIFY(fast.value);
        QCOMPARE(journalCount("/auth/refresh"), 1);
        QVERIFY2(!slow.done, "the held-back answer came before the refresh finished");
        QVERIFY(waitFor(slow));
        QVERIFY(slow.value);
        QCOMPARE(journalCount("/auth/refresh"), 1);
        const QJsonArray arrivals = server_.journal("/slow");
        QCOMPARE(arrivals.size(), 2);
        const auto bearerOf = [&](int i) {
            return arrivals.at(i).toObject().value("headers").toObject().value("Authorization").toString();
        };
        QCOMPARE(bearerOf(0), QString("Bearer expired"));
        QCOMPARE(bearerOf(1), "Bearer " + *tokens_->access);
    }

    void refreshFollowsTheBaseUrl()
    {
        // Two names of the same server: the request shows which one the refresh went to.
        const QString other = QStringLiteral("http://localhost:%1").arg(server_.port());
        build({base(), other});
        tokens_->access = QStringLiteral("expired");
        tokens_->refresh = server_.demo().refreshToken;
        endpoints_->setActive(other, false);
        server_.scriptAnswers("/profile", {{401, QJsonObject{}}, {200, QJsonObject{}}});
        QVERIFY(run(dio_->get("/profile")).value);
        const QJsonObject headers = server_.journal("/auth/refresh").last().toObject().value("headers").toObject();
        QCOMPARE(headers.value("Host").toString(), QStringLiteral("localhost:%1").arg(server_.port()));
    }

    void refreshOutcomes_data()
    {
        QTest::addColumn<int>("refreshStatus");  // 0: the real endpoint; -1: the connection drops
        QTest::addColumn<QJsonValue>("refreshBody");
        QTest::addColumn<bool>("tokensKept");
        QTest::newRow("unknown refresh token refused") << 0 << QJsonValue() << false;
        QTest::newRow("4xx refusal") << 403 << QJsonValue(QJsonObject{{"error", "forbidden"}}) << false;
        QTest::newRow("2xx without access token") << 200 << QJsonValue(QJsonObject{{"token", "x"}}) << false;
        QTest::newRow("2xx with non-text access token") << 200 << QJsonValue(QJsonObject{{"accessToken", 5}}) << false;
        QTest::newRow("server error keeps tokens") << 503 << QJsonValue(QJsonObject{{"error", "down"}}) << true;
        QTest::newRow("lost connection keeps tokens") << -1 << QJsonValue() << true;
    }
    void refreshOutcomes()
    {
        QFETCH(int, refreshStatus);
        QFETCH(QJsonValue, refreshBody);
        QFETCH(bool, tokensKept);
        tokens_->access = QStringLiteral("expired");
        tokens_->refresh = QStringLiteral("rt_unknown");
        // The two 401s share one refresh only when the second arrives while it runs; on a busy
        // machine it may come after a failed refresh and start its own, which must meet the same
        // server.
        if (refreshStatus > 0)
            server_.scriptAnswer("/auth/refresh", refreshStatus, refreshBody, 2);
        else if (refreshStatus < 0)
            server_.scriptDrop("/auth/refresh", 2);
        server_.scriptAnswer("/profile", 401, QJsonObject{{"error", "token_expired"}}, 2);
        QSignalSpy refused(provider_, &TokenProvider::sessionRefused);
        Outcome<QJsonValue> a, b;
        start(dio_->get("/profile"), a);
        start(dio_->get("/profile"), b);
        QVERIFY(waitFor(a) && waitFor(b));
        for (auto* o : {&a, &b}) {
            const auto e = o->errorAs<ApiException>();
            QVERIFY(e);
            QCOMPARE(e->statusCode(), 401);
        }
        QCOMPARE(journalCount("/auth/refresh") >= 1, true);
        QCOMPARE(journalCount("/profile"), 2);  // nothing replayed
        QCOMPARE(tokens_->refresh.has_value(), tokensKept);
        QCOMPARE(tokens_->access.has_value(), tokensKept);
        // A refusal is told once per refresh the server refused; an outage tells nothing.
        QCOMPARE(refused.count(), tokensKept ? 0 : journalCount("/auth/refresh"));
    }

    void refreshKeepsOldRefreshTokenAndReadsSubject()
    {
        const QByteArray payload = QJsonDocument(QJsonObject{{"sub", "user-42"}})
                                       .toJson(QJsonDocument::Compact)
                                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        const QString jwt = "eyJhbGciOiJub25lIn0." + QString::fromLatin1(payload) + ".sig";
        tokens_->access = QStringLiteral("expired");
        tokens_->refresh = QStringLiteral("rt_old");
        server_.scriptAnswer("/auth/refresh", 200, QJsonObject{{"accessToken", jwt}});
        server_.scriptAnswers("/profile", {{401, QJsonObject{}}, {200, QJsonObject{}}});
        QVERIFY(run(dio_->get("/profile")).value);
        QCOMPARE(tokens_->access, jwt);
        QCOMPARE(tokens_->refresh, QStringLiteral("rt_old"));
        QCOMPARE(tokens_->userId, QStringLiteral("user-42"));

        // An opaque token leaves the user id as it was.
        server_.scriptAnswer("/auth/refresh", 200, QJsonObject{{"accessToken", "opaque"}, {"refreshToken", "rt_new"}});
        server_.scriptAnswers("/profile", {{401, QJsonObject{}}, {200, QJsonObject{}}});
        QVERIFY(run(dio_->get("/profile")).value);
        QCOMPARE(tokens_->refresh, QStringLiteral("rt_new"));
        QCOMPARE(tokens_->userId, QStringLiteral("user-42"));
    }

    void noRefreshWithoutTokenOrOnAuthPaths()
    {
        // No refresh token: both callers fail with their 401 and nothing waits forever.
        server_.scriptAnswer("/profile", 401, QJsonObject{}, 2);
        Outcome<QJsonValue> a, b;
        start(dio_->get("/profile"), a);
        start(dio_->get("/profile"), b);
        QVERIFY(waitFor(a) && waitFor(b));
        QCOMPARE(a.errorAs<ApiException>()->statusCode(), 401);
        QCOMPARE(b.errorAs<ApiException>()->statusCode(), 401);

        // A 401 of the sign-in calls never starts a refresh.
        tokens_->refresh = QStringLiteral("rt");
        server_.scriptAnswer("/auth/login/2fa", 401, QJsonObject{{"error", "invalid_code"}});
        const auto login = run(dio_->post("/auth/login/2fa", QJsonObject{{"code", "1"}}));
        QCOMPARE(login.errorAs<ApiException>()->message(), QStringLiteral("invalid_code"));
        QCOMPARE(journalCount("/auth/refresh"), 0);
        // Nor does a refused password change (a wrong current password), which is sent once.
        server_.scriptAnswer("/auth/change-password", 401, QJsonObject{{"error", "invalid_password"}});
        const auto change =
            run(dio_->post("/auth/change-password", QJsonObject{{"currentPassword", "a"}, {"newPassword", "b"}}));
        QCOMPARE(change.errorAs<ApiException>()->statusCode(), 401);
        QCOMPARE(journalCount("/auth/refresh"), 0);
        QCOMPARE(journalCount("/auth/change-password"), 1);

        // A replay refused with 403 gives the caller the 401 of its first send.
        const auto demo = server_.demo();
        tokens_->refresh = demo.refreshToken;
        server_.scriptAnswers("/profile", {{401, QJsonObject{}}, {403, QJsonObject{{"error", "forbidden_x"}}}});
        const auto replay = run(dio_->get("/profile"));
        QCOMPARE(replay.errorAs<ApiException>()->statusCode(), 401);
    }

    void retryPolicy_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fault");  // "refused", "slow", "500"
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QString>("message");
        QTest::newRow("GET refused") << QByteArray("GET") << "/profile"
                                     << "refused" << 3 << "error.noConnection";
        QTest::newRow("POST never delivered") << QByteArray("POST") << "/notes"
                                              << "refused" << 3 << "error.noConnection";
        QTest::newRow("GET receive time-out") << QByteArray("GET") << "/profile"
                                              << "slow" << 3 << "error.timeout";
        QTest::newRow("POST receive time-out not resent") << QByteArray("POST") << "/billing/purchase"
                                                          << "slow" << 1 << "error.timeout";
        QTest::newRow("PUT receive time-out not resent") << QByteArray("PUT") << "/notes/n1"
                                                         << "slow" << 1 << "error.timeout";
        QTest::newRow("PATCH receive time-out not resent") << QByteArray("PATCH") << "/profile"
                                                           << "slow" << 1 << "error.timeout";
        QTest::newRow("DELETE receive time-out not resent") << QByteArray("DELETE") << "/notes/n1"
                                                            << "slow" << 1 << "error.timeout";
        QTest::newRow("logout never resent") << QByteArray("POST") << "/auth/logout"
                                             << "refused" << 1 << "error.noConnection";
        QTest::newRow("500 not retried") << QByteArray("GET") << "/profile"
                                         << "500" << 1 << "boom";
    }
    void retryPolicy()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, fault);
        QFETCH(int, attempts);
        QFETCH(QString, message);
        // A short receive time-out only where the answer is held back: a loaded machine may take
        // longer than that to answer at all.
        build({fault == "refused" ? closedPortUrl() : base()}, fault == "slow" ? 150ms : 5s);
        if (fault == "slow")
            server_.delay(path, 600, -1, method);
        if (fault == "500")
            server_.scriptAnswer(path, 500, QJsonObject{{"message", "Internal Server Error"}, {"error", "boom"}});

        Outcome<QJsonValue> out;
        if (method == "GET")
            start(dio_->get(path), out);
        else if (method == "POST")
            start(dio_->post(path, QJsonObject{{"a", 1}}), out);
        else if (method == "PUT")
            start(dio_->put(path, QJsonObject{{"a", 1}}), out);
        else if (method == "PATCH")
            start(dio_->patch(path, QJsonObject{{"a", 1}}), out);
        else
            start(
                [](DioClient& d, QString p) -> QCoro::Task<QJsonValue> {
                    co_await d.del(p);
                    co_return QJsonValue();
                }(*dio_, path),
                out);
        QVERIFY(waitFor(out, clock_.get()));
        const auto e = out.errorAs<ApiException>();
        QVERIFY(e);
        QCOMPARE(e->message(), message);
        QCOMPARE(int(recorder_->attempts.size()), attempts);
        // Where a server listens, its journal is the witness: every attempt arrived, none more.
        if (fault != "refused")
            QCOMPARE(journalCount(path), attempts);
        if (attempts == 3) {
            // 500 ms, then 1000 ms between attempts, on the virtual clock.
            QCOMPARE(recorder_->attempts[1].atMs - recorder_->attempts[0].atMs >= 500, true);
            QCOMPARE(recorder_->attempts[1].atMs - recorder_->attempts[0].atMs < 550, true);
            QCOMPARE(recorder_->attempts[2].atMs - recorder_->attempts[1].atMs >= 1000, true);
            QCOMPARE(recorder_->attempts[2].atMs - recorder_->attempts[1].atMs < 1050, true);
        }
        server_.reset();
    }

    void retryableFailures_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("retryable");
        using K = HttpFailureKind;
        const QByteArray get = "GET", post = "POST";
        QTest::newRow("GET connect time-out") << get << "/x" << int(K::ConnectionTimeout) << false << true;
        QTest::newRow("GET receive time-out") << get << "/x" << int(K::ReceiveTimeout) << true << true;
        QTest::newRow("GET connection error after send") << get << "/x" << int(K::ConnectionError) << true << true;
        QTest::newRow("GET send time-out") << get << "/x" << int(K::SendTimeout) << false << false;
        QTest::newRow("GET bad response") << get << "/x" << int(K::BadResponse) << true << false;
        QTest::newRow("GET cancel") << get << "/x" << int(K::Cancel) << false << false;
        QTest::newRow("GET bad certificate") << get << "/x" << int(K::BadCertificate) << false << false;
        QTest::newRow("GET other") << get << "/x" << int(K::Other) << false << false;
        QTest::newRow("POST connect time-out") << post << "/x" << int(K::ConnectionTimeout) << false << true;
        QTest::newRow("POST refused") << post << "/x" << int(K::ConnectionError) << false << true;
        QTest::newRow("POST dropped after send") << post << "/x" << int(K::ConnectionError) << true << false;
        QTest::newRow("POST receive time-out") << post << "/x" << int(K::ReceiveTimeout) << true << false;
        QTest::newRow("logout") << get << "/auth/logout" << int(K::ConnectionError) << false << false;
    }
    void retryableFailures()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, kind);
        QFETCH(bool, sent);
        QFETCH(bool, retryable);
        HttpRequest request;
        request.method = method;
        request.path = path;
        const HttpFailure failure(HttpFailureKind(kind), request, std::nullopt, "x", sent);
        QCOMPARE(RetryInterceptor::isRetryable(failure), retryable);
    }

    void connectTimeouts_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("attempts");
        QTest::newRow("GET") << QByteArray("GET") << 3;
        QTest::newRow("POST, never delivered") << QByteArray("POST") << 3;
    }
    void connectTimeouts()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, attempts);
        SilentServer silent;
        build({silent.httpsUrl()});
        auto dio =
            DioClient::create(std::make_unique<AuthInterceptor>(DioClient::createRefreshClient(*endpoints_), tokens_),
                              nullptr, *endpoints_, *clock_, DioClient::Options{150ms, 5s, 500ms});
        auto recorder = std::make_unique<AttemptRecorder>(*clock_);
        AttemptRecorder* seen = recorder.get();
        dio->rawClient().addInterceptor(std::move(recorder));
        Outcome<QJsonValue> out;
        if (method == "GET")
            start(dio->get("/profile"), out);
        else
            start(dio->post("/notes", QJsonObject{{"a", 1}}), out);
        QVERIFY(waitFor(out, clock_.get()));
        QCOMPARE(out.errorAs<ApiException>()->message(), QStringLiteral("error.timeout"));
        QCOMPARE(out.errorAs<ApiException>()->toString(), QStringLiteral("ApiException(null): error.timeout"));
        QCOMPARE(int(seen->attempts.size()), attempts);
        QVERIFY(silent.connections() >= 1);
    }

    // The server reads the request, then the connection breaks before any answer. A write may
    // have taken effect, so it reaches the server once and fails; a read is sent again. Counted on
    // the server's journal, below every layer of the client.
    void writeDroppedAfterDeliveryReachesServerOnce_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("expectedArrivals");
        QTest::newRow("GET") << QByteArray("GET") << 2;
        QTest::newRow("POST") << QByteArray("POST") << 1;
        QTest::newRow("PUT") << QByteArray("PUT") << 1;
        QTest::newRow("PATCH") << QByteArray("PATCH") << 1;
        QTest::newRow("DELETE") << QByteArray("DELETE") << 1;
        QTest::newRow("POST multipart") << QByteArray("MULTIPART") << 1;
    }
    void writeDroppedAfterDeliveryReachesServerOnce()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, expectedArrivals);
        const QString path = method == "MULTIPART" ? QStringLiteral("/messenger/files") : QStringLiteral("/written");
        const QByteArray wire = method == "MULTIPART" ? QByteArray("POST") : method;
        // Warm the connection first, so the write goes out on a reused keep-alive connection too.
        server_.scriptAnswer("/warm", 200, QJsonObject{});
        Outcome<QJsonValue> warm;
        start(dio_->get<QJsonValue>("/warm"), warm);
        QVERIFY(waitFor(warm, clock_.get()));
        server_.clearJournal();
        server_.scriptDrop(path, 1, wire);

        Outcome<QJsonValue> out;
        const QJsonObject body{{"displayName", "Ann"}};
        const auto asIs = [](const QJsonValue& v) { return v; };
        if (method == "GET")
            start(dio_->get<QJsonValue>(path), out);
        else if (method == "POST")
            start(dio_->post<QJsonValue>(path, body), out);
        else if (method == "PUT")
            start(dio_->put<QJsonValue>(path, body), out);
        else if (method == "PATCH")
            start(dio_->patch<QJsonValue>(path, body), out);
        else if (method == "DELETE")
            start(dio_->deleteWithResponse<QJsonValue>(path, asIs), out);
        else
            start(dio_->uploadFile<QJsonValue>(
                      MultipartForm{{{"kind", "file"}}, {{"file", "a.txt", "text/plain", {}, QByteArray(70000, 'a')}}},
                      asIs),
                  out);
        QVERIFY(waitFor(out, clock_.get()));
        QCOMPARE(int(server_.journal(path).size()), expectedArrivals);
        if (expectedArrivals == 1)
            QVERIFY(out.error);
    }

    // A redirect the server asks for is not a resend: the write's body follows it once.
    void writeFollowsSameOriginRedirectWithItsBody()
    {
        server_.scriptAnswers("/moved", {DevServer::ScriptedAnswer{307, QJsonValue::Null, false, "/written"}});
        server_.scriptAnswer("/written", 200, QJsonObject{{"ok", true}});
        Outcome<QJsonValue> out;
        start(dio_->post<QJsonValue>("/moved", QJsonObject{{"displayName", "Ann"}}), out);
        QVERIFY(waitFor(out, clock_.get()));
        QVERIFY(out.value);
        const QJsonArray arrived = server_.journal("/written");
        QCOMPARE(arrived.size(), 1);
        QCOMPARE(arrived.at(0).toObject().value("method").toString(), QString("POST"));
        QCOMPARE(arrived.at(0).toObject().value("body").toObject().value("displayName").toString(), QString("Ann"));
    }

    void cutShortAnswerIsAFailure_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("attempts");
        QTest::newRow("GET bytes, sent again") << QByteArray("GET") << 3;
        QTest::newRow("POST, not sent again") << QByteArray("POST") << 1;
    }
    void cutShortAnswerIsAFailure()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, attempts);
        CutShortServer cut;
        build({cut.url()});
        if (method == "GET") {
            Outcome<QByteArray> out;
            start(dio_->getBytes("/voice/file"), out);
            QVERIFY(waitFor(out, clock_.get()));
            QVERIFY(!out.value);
            QCOMPARE(out.errorAs<ApiException>()->message(), QStringLiteral("error.noConnection"));
        } else {
            Outcome<QJsonValue> out;
            start(dio_->post("/notes", QJsonObject{{"a", 1}}), out);
            QVERIFY(waitFor(out, clock_.get()));
            QVERIFY(!out.value);
            QCOMPARE(out.errorAs<ApiException>()->message(), QStringLiteral("error.noConnection"));
        }
        QCOMPARE(int(recorder_->attempts.size()), attempts);
        QCOMPARE(cut.requests, attempts);
    }

    void dotSegmentsNeverReachAnotherEndpoint_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reached");  // empty: refused before sending
        QTest::newRow("plain id") << "/notes/" + escapePathSegment("n1") + "/items"
                                  << "/notes/n1/items";
        QTest::newRow("id '..'") << "/notes/" + escapePathSegment("..") + "/items" << QString();
        QTest::newRow("id '.'") << "/notes/" + escapePathSegment(".") + "/items" << QString();
        QTest::newRow("mixed spelling") << "/notes/.%2e/items" << QString();
        QTest::newRow("trailing '..'") << "/notes/" + escapePathSegment("..") << QString();
        // Qt's path normaliser would drop these and send "/notes//items".
        for (const char* id : {".a", ".1", "._"})
            QTest::newRow(qPrintable(QStringLiteral("id '%1'").arg(id)))
                << "/notes/" + escapePathSegment(id) + "/items" << QString();
        QTest::newRow("id '.ab'") << "/notes/" + escapePathSegment(".ab") + "/items"
                                  << "/notes/.ab/items";
    }
    void dotSegmentsNeverReachAnotherEndpoint()
    {
        QFETCH(QString, path);
        QFETCH(QString, reached);
        const auto out = run(dio_->get(path));
        const QJsonArray journal = server_.journal();
        if (reached.isEmpty()) {
            const auto e = out.errorAs<ApiException>();
            QVERIFY(e);
            QCOMPARE(e->message(), QStringLiteral("error.general"));
            QCOMPARE(e->statusCode(), std::nullopt);
            QCOMPARE(journal.size(), 0);
        } else {
            QCOMPARE(journal.size(), 1);
            QCOMPARE(journal.at(0).toObject().value("path").toString(), reached);
        }
    }

    void failsOverToTheNextCandidate()
    {
        const QString dead = closedPortUrl();
        build({dead, base()});
        server_.scriptAnswer("/profile", 200, QJsonObject{{"ok", true}});
        const auto out = run(dio_->get<QJsonObject>("/profile"), clock_.get());
        QVERIFY(out.value);
        QStringList bases;
        for (const auto& a : recorder_->attempts)
            bases << a.baseUrl;
        QCOMPARE(bases, QStringList({dead, dead, dead, base()}));
        QCOMPARE(endpoints_->baseUrl(), base());
        QCOMPARE(dio_->rawClient().baseUrl(), base());
        QCOMPARE(refreshClient_->baseUrl(), base());
    }

    // Any answer says the server is there, a refusal included; a call that met nobody says it is
    // gone; each change is told once.
    void callsTellWhetherTheServerAnswers()
    {
        ServerReachability reachability;
        QList<bool> changes;
        connect(&reachability, &ServerReachability::reachabilityChanged, this,
                [&changes](bool reachable) { changes << reachable; });
        build({closedPortUrl()});
        dio_->setReachability(&reachability);
        run(dio_->get("/profile"), clock_.get());
        QVERIFY(!reachability.isReachable());
        run(dio_->get("/profile"), clock_.get());
        QCOMPARE(changes, QList<bool>{false});

        build({base()});
        dio_->setReachability(&reachability);
        server_.scriptAnswer("/profile", 404, QJsonObject{{"message", "Not found"}});
        run(dio_->get("/profile"));
        QVERIFY(reachability.isReachable());
        QCOMPARE(changes, (QList<bool>{false, true}));
        // And the program names itself to the server.
        const QJsonObject headers = server_.journal("/profile").last().toObject().value("headers").toObject();
        QVERIFY2(headers.value("User-Agent").toString().startsWith("ZorvaDesk/"),
                 qPrintable(headers.value("User-Agent").toString()));
    }

    void failoverExhaustsEveryCandidate()
    {
        const QString a = closedPortUrl();
        QString b = closedPortUrl();
        build({a, b});
        const auto out = run(dio_->get("/profile"), clock_.get());
        QCOMPARE(out.errorAs<ApiException>()->message(), QStringLiteral("error.noConnection"));
        QStringList bases;
        for (const auto& at : recorder_->attempts)
            bases << at.baseUrl;
        QCOMPARE(bases, QStringList({a, a, a, b, b, b}));
        QCOMPARE(refreshClient_->baseUrl(), b);
    }

    void insufficientFundsSheet_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<bool>("sheet");
        QTest::newRow("insufficient funds") << QJsonObject{{"error", "insufficient_funds"},
                                                           {"requiredPlanck", "1000"},
                                                           {"availablePlanck", "5"},
                                                           {"suggestedPackage", "pkg_s"}}
                                            << true;
        QTest::newRow("other error") << QJsonObject{{"error", "payment_required"}} << false;
        QTest::newRow("number figure") << QJsonObject{{"error", "insufficient_funds"}, {"requiredPlanck", 1000}}
                                       << false;
    }
    void insufficientFundsSheet()
    {
        QFETCH(QJsonObject, body);
        QFETCH(bool, sheet);
        auto presenter = std::make_shared<TestSheet>();
        dio_->setInsufficientFundsPresenter(presenter);
        server_.scriptAnswer("/assistant/chat", 402, body);
        Outcome<QJsonValue> out;
        start(dio_->post("/assistant/chat", QJsonObject{}), out);
        if (sheet) {
            QTRY_COMPARE(int(presenter->shown.size()), 1);
            QCOMPARE(presenter->shown[0], (InsufficientFundsRequest{"5", "1000", QStringLiteral("pkg_s")}));
            QTest::qWait(50);
            QVERIFY(!out.done);  // the caller waits for the sheet
            presenter->closed.complete(true);
        }
        QVERIFY(waitFor(out));
        QCOMPARE(out.errorAs<ApiException>()->statusCode(), 402);
        QCOMPARE(int(presenter->shown.size()), sheet ? 1 : 0);
        QVERIFY(!dio_->paywall().isSheetShowing());
    }

    void oneSheetAtATimeAndFlagAlwaysCleared()
    {
        auto presenter = std::make_shared<TestSheet>();
        dio_->setInsufficientFundsPresenter(presenter);
        const QJsonObject body{{"error", "insufficient_funds"}};
        server_.scriptAnswer("/billing/x", 402, body, 2);
        Outcome<QJsonValue> first, second;
        start(dio_->post("/billing/x"), first);
        QTRY_VERIFY(dio_->paywall().isSheetShowing());
        start(dio_->post("/billing/x"), second);
        QVERIFY(waitFor(second));  // passes at once while the sheet is up
        QVERIFY(!first.done);
        presenter->closed.complete(true);
        QVERIFY(waitFor(first));
        QCOMPARE(int(presenter->shown.size()), 1);

        // A sheet that fails to show still lowers the flag; the next 402 shows again.
        presenter->failNext = true;
        server_.scriptAnswer("/billing/x", 402, body, 2);
        QVERIFY(run(dio_->post("/billing/x")).error);
        QVERIFY(!dio_->paywall().isSheetShowing());
        QVERIFY(run(dio_->post("/billing/x")).error);  // `closed` already completed: closes at once
        QCOMPARE(int(presenter->shown.size()), 3);

        // A sheet that throws something that is no exception class still ends as the 402.
        presenter->throwOddNext = true;
        server_.scriptAnswer("/billing/x", 402, body);
        const auto odd = run(dio_->post("/billing/x"));
        QCOMPARE(odd.errorAs<ApiException>()->statusCode(), 402);
        QVERIFY(!dio_->paywall().isSheetShowing());
    }

    void errorMessageChoice_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("hasData");
        QTest::newRow("generic message, specific error")
            << 500 << QJsonValue(QJsonObject{{"message", "INTERNAL server error"}, {"error", "db_down"}}) << "db_down"
            << true;
        QTest::newRow("plain text body") << 403 << QJsonValue("nope") << "error.general" << false;
        QTest::newRow("blank message kept") << 404 << QJsonValue(QJsonObject{{"message", "   "}}) << "   " << true;
        QTest::newRow("only generic phrase")
            << 400 << QJsonValue(QJsonObject{{"error", "Bad Request"}}) << "Bad Request" << true;
        QTest::newRow("empty description skipped")
            << 402 << QJsonValue(QJsonObject{{"error_description", ""}, {"error", "insufficient_funds"}})
            << "insufficient_funds" << true;
        QTest::newRow("description first")
            << 422 << QJsonValue(QJsonObject{{"error_description", "Email taken"}, {"message", "Unprocessable Entity"}})
            << "Email taken" << true;
        QTest::newRow("list body") << 500 << QJsonValue(QJsonArray{1}) << "error.general" << false;
        QTest::newRow("no texts") << 409 << QJsonValue(QJsonObject{{"error", 5}}) << "error.general" << true;
        QTest::newRow("empty body") << 502 << QJsonValue() << "error.general" << false;
    }
    void errorMessageChoice()
    {
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        QFETCH(QString, message);
        QFETCH(bool, hasData);
        server_.scriptAnswer("/profile", status, body);
        const auto e = run(dio_->get("/profile")).errorAs<ApiException>();
        QVERIFY(e);
        QCOMPARE(e->statusCode(), status);
        QCOMPARE(e->message(), message);
        QCOMPARE(e->data().has_value(), hasData);
    }

    // Where the server's sentence must not reach the user, a failure keeps only its kind.
    void failureKeysNeverCarryTheServersWords_data()
    {
        QTest::addColumn<int>("status");  // 0: no answer (a time-out)
        QTest::addColumn<QString>("key");
        QTest::newRow("refused in its own words") << 400 << "error.general";
        QTest::newRow("conflict") << 409 << "error.general";
        QTest::newRow("forbidden") << 403 << "error.forbidden";
        QTest::newRow("missing") << 404 << "error.notFound";
        QTest::newRow("server fault") << 503 << "error.general";
        QTest::newRow("no answer") << 0 << "error.timeout";
    }
    void failureKeysNeverCarryTheServersWords()
    {
        QFETCH(int, status);
        if (!status) {
            HttpFailure timeout(HttpFailureKind::ReceiveTimeout, HttpRequest{}, std::nullopt, "t");
            QTEST(failureMessageKey(ApiErrorHandler::handle(timeout)), "key");
            return;
        }
        server_.scriptAnswer("/profile", status, QJsonObject{{"message", "the invitee is not a participant"}});
        const auto e = run(dio_->get("/profile")).errorAs<ApiException>();
        QVERIFY(e);
        QTEST(failureMessageKey(*e), "key");
        QCOMPARE(failureMessageKey(std::runtime_error("decode")), QStringLiteral("error.general"));
    }

    void cancelAndTimeoutTexts()
    {
        server_.delay("/profile", 2000, 1);
        Outcome<QJsonValue> out;
        start(dio_->get("/profile"), out);
        QTest::qWait(50);
        dio_->rawClient().abortAll();
        QVERIFY(waitFor(out));
        const auto cancelled = out.errorAs<ApiException>();
        QCOMPARE(cancelled->statusCode(), std::nullopt);
        QCOMPARE(cancelled->message(), QStringLiteral("error.general"));

        HttpFailure timeout(HttpFailureKind::ConnectionTimeout, HttpRequest{}, std::nullopt, "t");
        QCOMPARE(ApiErrorHandler::handle(timeout).toString(), QStringLiteral("ApiException(null): error.timeout"));
    }

    void operationsAndConverters()
    {
        // getBytes of an empty body.
        server_.scriptAnswer("/voice/file", 200);
        const auto bytes = run(dio_->getBytes("/voice/file"));
        QVERIFY(bytes.value && bytes.value->isEmpty());

        // A converter turns the body into the caller's type; its own error passes unchanged.
        server_.scriptAnswer("/calendar", 200, QJsonObject{{"n", 3}}, 2);
        const auto n = run(dio_->get<int>("/calendar", {}, [](const QJsonValue& v) { return v["n"].toInt(); }));
        QCOMPARE(n.value, 3);
        const auto mismatch = run(dio_->get<QJsonArray>("/calendar"));
        QVERIFY(mismatch.errorAs<JsonDecodeError>());

        // Query parameters are escaped and kept in order.
        server_.scriptAnswer("/messenger/search", 200, QJsonArray{});
        QVERIFY(run(dio_->get("/messenger/search", {{"q", "a&b=c"}, {"limit", "5"}})).value);
        QCOMPARE(server_.journal("/messenger/search").last().toObject().value("query").toString(),
                 QStringLiteral("q=a%26b%3Dc&limit=5"));

        // Upload reports progress and sends multipart.
        server_.scriptAnswer("/messenger/files", 200, QJsonObject{{"id", "f1"}});
        MultipartForm form;
        form.fields << MultipartForm::Field{"conversationId", "c1"};
        form.files << MultipartForm::File{"file", "a.bin", "application/octet-stream", {}, QByteArray(256 * 1024, 'x')};
        qint64 lastSent = 0, lastTotal = 0;
        const auto up = run(dio_->uploadFile<QString>(
            form, [](const QJsonValue& v) { return v["id"].toString(); },
            [&](qint64 s, qint64 t) {
                lastSent = s;
                lastTotal = t;
            }));
        QCOMPARE(up.value, QStringLiteral("f1"));
        QVERIFY(lastTotal > 256 * 1024);
        QCOMPARE(lastSent, lastTotal);
        const QJsonObject h = server_.journal("/messenger/files").last().toObject().value("headers").toObject();
        QVERIFY(h.value("Content-Type").toString().startsWith("multipart/form-data; boundary="));

        // deleteWithResponse converts; rawClient shows the transport's own failure.
        server_.scriptAnswer("/notes/n1", 200, QJsonObject{{"deleted", true}});
        const auto del =
            run(dio_->deleteWithResponse<bool>("/notes/n1", [](const QJsonValue& v) { return v["deleted"].toBool(); }));
        QCOMPARE(del.value, true);
        server_.scriptAnswer("/presence/heartbeat", 404, QJsonObject{{"error", "not_found"}});
        const auto raw = run(dio_->rawClient().request("POST", "/presence/heartbeat"));
        const auto failure = raw.errorAs<HttpFailure>();
        QVERIFY(failure);
        QVERIFY(failure->kind() == HttpFailureKind::BadResponse);
        QCOMPARE(failure->response()->status, 404);
    }

    void logsCarryNoSecrets()
    {
        testing::LogCapture capture;
        const auto demo = server_.demo();
        tokens_->access = QStringLiteral("at_secret_access");
        tokens_->refresh = demo.refreshToken;
        server_.scriptAnswers("/profile", {{401, QJsonObject{{"error", "token_expired"}}}, {200, QJsonObject{}}});
        QVERIFY(run(dio_->get("/profile")).value);
        // The server's access tokens are JWTs: three dot-separated parts.
        QVERIFY2(tokens_->access && tokens_->access->count('.') == 2 && tokens_->access != "at_secret_access",
                 qPrintable(tokens_->access.value_or("<none>")));
        server_.scriptAnswer("/auth/login", 400, QJsonObject{{"message", "Bad password hunter2"}});
        run(dio_->post("/auth/login", QJsonObject{{"email", "a@b"}, {"password", "hunter2"}}));
        server_.scriptAnswer("/voice/realtime", 500, QJsonObject{{"error", "x"}});
        run(dio_->get("/voice/realtime", {{"token", "query_secret"}}));
        const QString all = capture.lines().join('\n');
        QVERIFY2(all.contains("[Api] POST /auth/login → 400"), qPrintable(all));
        const QStringList secrets = {QStringLiteral("at_secret_access"),
                                     demo.refreshToken,
                                     tokens_->access.value_or(""),
                                     tokens_->refresh.value_or(""),
                                     QStringLiteral("hunter2"),
                                     QStringLiteral("query_secret"),
                                     QStringLiteral("Bearer")};
        for (const QString& secret : secrets) {
            QVERIFY2(!secret.isEmpty(), qPrintable(secrets.join(',')));
            QVERIFY2(!all.contains(secret), qPrintable(secret));
        }
    }
};

QTEST_GUILESS_MAIN(DioClientTest)
#include "dio_client_test.moc"
