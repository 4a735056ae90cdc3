// The account data layer against the dev server: the sign-in answer rules, what is stored, the
// request of every operation, and the sign-out order with its guarded and unguarded steps.
#include "app/core/api/dio_client.h"
#include "app/core/di/secure_auth_token_store.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/wait.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/jwt.h"
#include "app/features/auth/auth_test_support.h"
#include "app/features/auth/data/auth_remote_data_source.h"
#include "app/features/auth/data/auth_repository_impl.h"
#include "app/features/auth/domain/auth_exceptions.h"

#include <QTest>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(QJsonObject)

namespace {

// How a sign-in can end: tokens stored, one of the three exceptions for a further step, or an
// answer that does not decode.
enum class Outcome_ { Tokens, TwoFA, DeviceApproval, Unsupported, TypeFailure };

}  // namespace

// Lets the enum be a column of a data table. The macro specializes a Qt template, which must
// happen at global scope, so the unnamed namespace is closed before it and opened again after it.
Q_DECLARE_METATYPE(Outcome_)

namespace {

// A task without a result as one with a result, for the outcome helpers.
QCoro::Task<bool> done(QCoro::Task<> task)
{
    // A failure passes through this await to the caller, so a value in the outcome means that the
    // task ended without one.
    co_await std::move(task);
    co_return true;
}

}  // namespace

// The server, clock, client and store service live for the whole run, and init() empties their
// state before each test. A test puts entries straight into the memory store, scripts the server
// where its own answer will not do, builds a repository and then compares the server's journal,
// the store and the recorded steps.
class AuthRepositoryTest : public QObject {
    Q_OBJECT

    DevServer server_;
    std::unique_ptr<FakeClock> clock_;
    std::shared_ptr<SecureStorageService> secure_;
    std::unique_ptr<RestClientFixture> rest_;
    std::shared_ptr<AuthRemoteDataSource> remote_;
    MemorySecureStorage memory_;
    // Tests reach the store through this pointer; it is the same object the service writes to.
    MemorySecureStorage* store_ = &memory_;
    // Names of the clean-up steps in the order they ran.
    QStringList steps_;

    std::unique_ptr<AuthRepositoryImpl> repository(SignOutCleanup cleanup = {})
    {
        // Cheap to build for each test, since the client, the service and the clock behind it are
        // shared.
        return std::make_unique<AuthRepositoryImpl>(remote_, secure_, *clock_, std::move(cleanup));
    }

    QJsonObject lastBody(const QString& path)
    {
        // The newest request to the path counts. With none sent the result is an empty object,
        // which a comparison with a filled body then rejects.
        const QJsonArray entries = server_.journal(path);
        return entries.isEmpty() ? QJsonObject{} : entries.last().toObject().value("body").toObject();
    }

    SignOutCleanup recordingCleanup(const QString& failing = {})
    {
        // Fills seven steps and leaves the others empty: with no push token step the sign-out
        // posts {}, and a test that needs the consent step adds it itself.
        SignOutCleanup c;
        auto step = [this, failing](QString name) -> SignOutCleanup::Step {
            return [this, failing, name]() -> QCoro::Task<> {
                // Recorded before the throw, so a failing step appears in the list as well and the
                // order can be compared in full.
                steps_ << name;
                if (name == failing)
                    throw std::runtime_error("step broke");
                co_return;
            };
        };
        c.clearCaches = step("caches");
        c.releasePush = step("push");
        c.endAllCalls = step("calls");
        c.clearContactKeys = step("contactKeys");
        c.clearMessengerCache = step("messengerCache");
        c.clearPendingMessages = step("pending");
        c.closeAccount = step("closeAccount");
        return c;
    }

private slots:
    void initTestCase()
    {
        // Without the server no test can run, so a failed start ends the run with the server's own
        // reason.
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
        // One client for the whole run: a sign-out request may outlive its test.
        clock_ = std::make_unique<FakeClock>();
        const QString base = server_.baseUrl().toString();
        // The service keeps working on memory_ itself, so entries set by a test are what the
        // repository and the client read.
        secure_ = std::make_shared<SecureStorageService>(memory_);
        RestClientFixture::Options options;
        options.connectTimeout = 2s;
        options.receiveTimeout = 5s;
        options.refreshConnectTimeout = 15s;
        options.refreshReceiveTimeout = 30s;
        // The client takes its access token from the same store the repository clears. That lets
        // the sign-out tests see whether the token was still there when the request left.
        options.tokenStore = std::make_shared<SecureAuthTokenStore>(*secure_);
        rest_ = std::make_unique<RestClientFixture>(base, *clock_, options);
        remote_ = std::make_shared<AuthRemoteDataSource>(*rest_->dio);
    }

    void init()
    {
        server_.reset();
        // Assigns into the existing object, because the service refers to it. This empties the
        // entries and both sets of failing keys, so a failure set up by one test cannot reach the
        // next.
        memory_ = MemorySecureStorage();
        store_ = &memory_;
        steps_.clear();
    }

    void signInAnswer_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<Outcome_>("outcome");
        // Compared as texts, so that rows with different exceptions can share one column.
        QTest::addColumn<QStringList>("fields");  // of the exception, or the stored user id
        const QString jwt = jwtWith({{"sub", "user-7"}, {"exp", 4102444800.0}});
        QTest::newRow("tokens") << QJsonObject{{"accessToken", jwt}, {"refreshToken", "r1"}} << Outcome_::Tokens
                                << QStringList{"user-7"};
        QTest::newRow("next null") << QJsonObject{{"next", QJsonValue::Null},
                                                  {"accessToken", jwt},
                                                  {"refreshToken", "r1"}}
                                   << Outcome_::Tokens << QStringList{"user-7"};
        // "opaque" has no token parts to read a "sub" from, so saveUserIdFromToken() stops early,
        // yet both tokens are stored.
        QTest::newRow("not a JWT keeps the stored id")
            << QJsonObject{{"accessToken", "opaque"}, {"refreshToken", "r1"}} << Outcome_::Tokens << QStringList{"old"};
        // A token that decodes well but names no user must behave like an unreadable one.
        QTest::newRow("no sub keeps the stored id")
            << QJsonObject{{"accessToken", jwtWith({{"exp", 1}})}, {"refreshToken", "r1"}} << Outcome_::Tokens
            << QStringList{"old"};
        QTest::newRow("2fa") << QJsonObject{{"next", "2fa"}, {"challengeToken", "ch-1"}} << Outcome_::TwoFA
                             << QStringList{"ch-1", "a@b.c"};
        QTest::newRow("2fa without challenge")
            << QJsonObject{{"next", "2fa"}} << Outcome_::TypeFailure << QStringList{};
        // The three optional fields are absent: no approvers, no e-mail, and 600 from
        // kDefaultExpiresIn.
        QTest::newRow("device approval defaults") << QJsonObject{{"next", "device_approval"}, {"approvalToken", "t"}}
                                                  << Outcome_::DeviceApproval << QStringList{"t", "0", "false", "600"};
        // Cut, not rounded: 2.7 gives 2 and 90.9 gives 90, where rounding would give 3 and 91.
        QTest::newRow("device approval truncated") << QJsonObject{{"next", "device_approval"},
                                                                  {"approvalToken", "t"},
                                                                  {"approverCount", 2.7},
                                                                  {"emailAvailable", true},
                                                                  {"expiresIn", 90.9}}
                                                   << Outcome_::DeviceApproval << QStringList{"t", "2", "true", "90"};
        // A present value of the wrong type fails; the default is only for an absent or null one.
        QTest::newRow("device approval mistyped")
            << QJsonObject{{"next", "device_approval"}, {"approvalToken", "t"}, {"expiresIn", "90"}}
            << Outcome_::TypeFailure << QStringList{};
        // Holds complete tokens on purpose: the unknown step must win over them, and nothing may
        // be stored.
        QTest::newRow("unknown step") << QJsonObject{{"next", "passkey"}, {"accessToken", jwt}, {"refreshToken", "r"}}
                                      << Outcome_::Unsupported << QStringList{"passkey"};
        QTest::newRow("next not a text") << QJsonObject{{"next", 5}} << Outcome_::TypeFailure << QStringList{};
        // One token alone is not accepted, and the access token must not be left in the store by
        // the attempt.
        QTest::newRow("no refresh token")
            << QJsonObject{{"accessToken", jwt}} << Outcome_::TypeFailure << QStringList{};
    }

    void signInAnswer()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(Outcome_, outcome);
        QFETCH(QStringList, fields);
        // An id from an earlier sign-in makes "kept" and "written" visibly different: rows without
        // a readable "sub" must still show "old".
        store_->entries.insert("user_id", "old");
        server_.scriptAnswer("/auth/login", 200, answer);
        auto repo = repository();
        const auto out = run(repo->login("a@b.c", "pass-word-1"), clock_.get());
        QVERIFY(out.done);
        QCOMPARE(lastBody("/auth/login"), (QJsonObject{{"email", "a@b.c"}, {"password", "pass-word-1"}}));
        // Taken once, before the branches; the exception branches all end at the check below the
        // switch.
        const bool stored = store_->entries.contains("access_token");
        switch (outcome) {
        case Outcome_::Tokens:
            QVERIFY(out.value);
            QCOMPARE(store_->entries.value("access_token"), answer.value("accessToken").toString());
            QCOMPARE(store_->entries.value("refresh_token"), QStringLiteral("r1"));
            QCOMPARE(store_->entries.value("user_id"), fields.first());
            // Leaves before the last check, which demands that nothing was stored.
            return;
        case Outcome_::TwoFA: {
            const auto e = out.errorAs<TwoFARequiredException>();
            QVERIFY(e);
            // The challenge comes from the answer, but the e-mail from the call, as the server
            // does not send it back.
            QCOMPARE((QStringList{e->challengeToken, e->email}), fields);
            break;
        }
        case Outcome_::DeviceApproval: {
            const auto e = out.errorAs<DeviceApprovalRequiredException>();
            QVERIFY(e);
            QCOMPARE((QStringList{e->approvalToken, QString::number(e->approverCount),
                                  e->emailAvailable ? "true" : "false", QString::number(e->expiresIn)}),
                     fields);
            break;
        }
        case Outcome_::Unsupported: {
            const auto e = out.errorAs<UnsupportedLoginStepException>();
            QVERIFY(e);
            QCOMPARE(e->next, fields.first());
            QCOMPARE(e->message(),
                     QStringLiteral("This version of the app does not know the sign-in step "
                                    "\"passkey\". Update the app to continue."));
            break;
        }
        // Covers the mistyped and missing fields; the kind of error is what counts, not its text.
        case Outcome_::TypeFailure: QVERIFY(out.errorAs<JsonDecodeError>()); break;
        }
        QVERIFY2(!stored, "nothing is stored unless tokens come back");
    }

    void secondFactorReadsTokensWhateverItsNext_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("expected");  // "tokens", "approval" or "type"
        // After the second factor a "next" of "2fa" is not a step any more, so the tokens beside
        // it are used. login() would throw for the same answer.
        QTest::newRow("next 2fa with tokens")
            << QJsonObject{{"next", "2fa"}, {"accessToken", "a"}, {"refreshToken", "r"}} << "tokens";
        // The ignored "next" leaves an answer without tokens, which fails to parse and does not
        // ask for a second factor again.
        QTest::newRow("next 2fa without tokens") << QJsonObject{{"next", "2fa"}} << "type";
        QTest::newRow("device approval") << QJsonObject{{"next", "device_approval"}, {"approvalToken", "t"}}
                                         << "approval";
    }

    void secondFactorReadsTokensWhateverItsNext()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, expected);
        server_.scriptAnswer("/auth/login/2fa", 200, answer);
        auto repo = repository();
        const auto out = run(repo->verify2FA("ch-1", "123456"), clock_.get());
        // The challenge from the first answer must go back unchanged beside the code.
        QCOMPARE(lastBody("/auth/login/2fa"), (QJsonObject{{"challengeToken", "ch-1"}, {"code", "123456"}}));
        if (expected == "tokens")
            QCOMPARE(out.value->accessToken, QStringLiteral("a"));
        else if (expected == "approval")
            QCOMPARE(out.errorAs<DeviceApprovalRequiredException>()->expiresIn, 600);
        else
            QVERIFY(out.errorAs<JsonDecodeError>());
    }

    void registrationBody_data()
    {
        QTest::addColumn<std::optional<QString>>("firstName");
        QTest::addColumn<std::optional<QString>>("username");
        QTest::addColumn<QJsonObject>("body");
        const QJsonObject base{{"email", "n@x.io"}, {"password", "secret123"}};
        // Each variant starts from the two required fields and adds one key, so the comparison
        // also shows that no other key was sent.
        QJsonObject withFirst = base;
        withFirst.insert("firstName", "");
        QJsonObject withUser = base;
        withUser.insert("username", "newbie");
        QTest::newRow("nothing optional") << std::optional<QString>() << std::optional<QString>() << base;
        // An optional holding "" differs from an empty optional, and this row depends on that
        // difference.
        QTest::newRow("empty first name is sent")
            << std::optional<QString>("") << std::optional<QString>() << withFirst;
        // Expects the plain body: the empty user name must leave no key behind.
        QTest::newRow("empty user name is not") << std::optional<QString>() << std::optional<QString>("") << base;
        QTest::newRow("user name") << std::optional<QString>() << std::optional<QString>("newbie") << withUser;
    }

    void registrationBody()
    {
        QFETCH(std::optional<QString>, firstName);
        QFETCH(std::optional<QString>, username);
        QFETCH(QJsonObject, body);
        auto repo = repository();
        const auto out =
            run(repo->registerAccount("n@x.io", "secret123", firstName, std::nullopt, username), clock_.get());
        // No answer is scripted here, so the server creates the account and issues real tokens.
        QVERIFY(out.value);
        QCOMPARE(lastBody("/auth/register"), body);
        // The server's access token is a JWT whose "sub" becomes the stored user id.
        QCOMPARE(store_->entries.value("user_id"), jwtSubject(out.value->accessToken));
        // Rules out a match of two empty texts, since an absent entry also reads as an empty text.
        QVERIFY(!store_->entries.value("user_id").isEmpty());
    }

    void operationsSendTheirRequests()
    {
        struct Case {
            QString method, path;
            QJsonObject body;
            // A function and not a started task, so the request is sent only after the loop has
            // cleared the journal and scripted the answer.
            std::function<QCoro::Task<>()> call;
        };
        // Drops a result so that operations with and without one fit the same function type. The
        // task is a parameter, so it lives in the coroutine's frame while it is awaited.
        auto ignore = [](auto task) -> QCoro::Task<> { (void)co_await std::move(task); };
        AuthRemoteDataSource& r = *remote_;
        const std::vector<Case> cases = {
            {"POST", "/auth/logout", {{"fcmToken", "push-1"}}, [&] { return r.logout(QStringLiteral("push-1")); }},
            {"POST", "/auth/forgot-password", {{"email", "a@b"}}, [&] { return r.requestPasswordReset("a@b"); }},
            {"POST",
             "/auth/forgot-password/verify",
             {{"email", "a@b"}, {"code", "1"}},
             [&] { return ignore(r.verifyPasswordResetCode("a@b", "1")); }},
            {"POST",
             "/auth/forgot-password/reset",
             {{"resetToken", "rs"}, {"newPassword", "p"}},
             [&] { return r.resetPassword("rs", "p"); }},
            {"POST", "/auth/email/verify/send", {}, [&] { return ignore(r.sendEmailVerification()); }},
            {"POST", "/auth/email/verify/confirm", {{"code", "1"}}, [&] { return r.confirmEmailVerification("1"); }},
            {"POST",
             "/auth/change-password",
             {{"currentPassword", "a"}, {"newPassword", "b"}},
             [&] { return r.changePassword("a", "b"); }},
            {"POST",
             "/auth/login/device-approval/status",
             {{"approvalToken", "t"}},
             [&] { return ignore(r.deviceApprovalStatus("t")); }},
            {"POST",
             "/auth/login/device-approval/email",
             {{"approvalToken", "t"}},
             [&] { return r.sendDeviceApprovalEmail("t"); }},
            {"POST",
             "/auth/login/device-approval/verify",
             {{"approvalToken", "t"}, {"code", "1"}},
             [&] { return ignore(r.verifyDeviceApprovalCode("t", "1")); }},
            // An id with "/" and "?" stays one path segment.
            {"POST", "/auth/devices/approvals/a/b?c/approve", {}, [&] { return r.approveDevice("a/b?c"); }},
            {"POST", "/auth/devices/approvals/x/reject", {}, [&] { return r.rejectDevice("x"); }},
            {"GET", "/auth/devices", {}, [&] { return ignore(r.listTrustedDevices()); }},
            {"DELETE", "/auth/devices/d 1/x", {}, [&] { return r.revokeTrustedDevice("d 1/x"); }},
        };
        for (const Case& c : cases) {
            // Leaves only the requests of this case in the journal, which the size check below
            // relies on.
            server_.clearJournal();
            // The list operation decodes an array and the others an object, so the scripted answer
            // must have the matching shape or the call would fail.
            server_.scriptAnswer(c.path, 200, c.method == "GET" ? QJsonValue(QJsonArray{}) : QJsonValue(QJsonObject{}));
            const auto out = run(done(c.call()), clock_.get());
            QVERIFY2(out.done && !out.error, qPrintable(c.path));
            const QJsonArray journal = server_.journal();
            // Exactly one: an operation must neither skip its request nor send a second one.
            QVERIFY2(journal.size() == 1, qPrintable(c.path));
            const QJsonObject entry = journal.first().toObject();
            QCOMPARE(entry.value("method").toString(), c.method);
            // The journal shows the path decoded, so an escaped id reads as it was given: "a/b?c"
            // comes back whole.
            QCOMPARE(entry.value("path").toString(), c.path);
            // An unescaped "?" would move "c/approve" into the query, so the empty query shows
            // that the id was escaped.
            QCOMPARE(entry.value("query").toString(), QString());
            QCOMPARE(entry.value("body").toObject(), c.body);
        }
    }

    void answerOfWrongShapeIsATypeFailure()
    {
        // A list wrapped in an object is not unwrapped, and below an array is not taken for an
        // object. Both calls go to the data source, so the failure arises before the repository
        // reads any field.
        server_.scriptAnswer("/auth/devices", 200, QJsonObject{{"devices", QJsonArray{}}});
        QVERIFY(run(remote_->listTrustedDevices(), clock_.get()).errorAs<JsonDecodeError>());
        server_.scriptAnswer("/auth/login", 200, QJsonArray{});
        QVERIFY(run(remote_->login("a@b", "p"), clock_.get()).errorAs<JsonDecodeError>());
    }

    void resetTokenMustBeAText_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        // An empty text can mark the failing rows because no row expects an empty token.
        QTest::addColumn<QString>("token");  // empty: a type failure
        QTest::newRow("text") << QJsonObject{{"resetToken", "rs-1"}} << "rs-1";
        QTest::newRow("missing") << QJsonObject{{"ok", true}} << "";
        // A number is not turned into the text "5".
        QTest::newRow("number") << QJsonObject{{"resetToken", 5}} << "";
    }

    void resetTokenMustBeAText()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, token);
        server_.scriptAnswer("/auth/forgot-password/verify", 200, answer);
        auto repo = repository();
        const auto out = run(repo->verifyPasswordResetCode("a@b", "123456"), clock_.get());
        // The failing rows check the kind of error; reading the value there would have nothing to
        // read.
        if (token.isEmpty())
            QVERIFY(out.errorAs<JsonDecodeError>());
        else
            QCOMPARE(*out.value, token);
    }

    void signOutEndsSessionThenWipesInOrder()
    {
        // Tokens of a session that the server really knows, so its end can be checked on the
        // server afterwards.
        const auto demo = server_.demo();
        // Holds what a sign-out must clear next to what it must leave, such as the user id and the
        // app language, so that clearing too much shows as well.
        store_->entries = {{"access_token", demo.accessToken},
                           {"refresh_token", demo.refreshToken},
                           {"user_id", demo.userId},
                           {"pin_hash", "h"},
                           {"pin_enabled", "true"},
                           {"pin_failed_attempts", "2"},
                           {"biometric_enabled", "true"},
                           {"onboarding_seen", "true"},
                           {"app_language", "en"}};
        // Breaks the third of the seven steps, so there are steps before and after the failure to
        // compare.
        auto repo = repository(recordingCleanup("calls"));
        // A value here means that the broken step did not turn into a failed sign-out.
        QVERIFY(run(done(repo->logout()), clock_.get()).value);
        const QJsonObject entry = server_.journal("/auth/logout").last().toObject();
        QCOMPARE(entry.value("body").toObject(), QJsonObject{});
        // The header proves the order: had the local clearing come first, the client would have
        // had no token to send.
        QCOMPARE(entry.value("headers").toObject().value("Authorization").toString(), "Bearer " + demo.accessToken);
        // A failing step does not stop the later ones; the account closes after all of them.
        QCOMPARE(steps_,
                 (QStringList{"caches", "push", "calls", "contactKeys", "messengerCache", "pending", "closeAccount"}));
        // Compares the whole store. The biometric flag is written as "false" and not removed,
        // while the PIN keys, with the count of failed attempts, are gone.
        QCOMPARE(
            store_->entries,
            (QMap<QString, QString>{{"user_id", demo.userId}, {"biometric_enabled", "false"}, {"app_language", "en"}}));
        // The server ended the session.
        QCOMPARE(
            server_.request("GET", "/__test__/whoami", {}, {{"Authorization", ("Bearer " + demo.accessToken).toUtf8()}})
                .status,
            401);
    }

    void wipeEndsTheSessionFirstWhateverTheServerSays_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");  // of the server's sign-out; 0: the connection drops
        QTest::newRow("ended") << true << 200;
        QTest::newRow("server error") << true << 500;
        QTest::newRow("connection dropped") << true << 0;
        // Without a refresh token there is no session to end, so no request is expected although
        // an access token is stored.
        QTest::newRow("no refresh token") << false << 200;
    }

    // The PIN lock's wipe asks the server to end the session before anything local goes; whatever
    // that call meets, every local step runs, and the pending consent goes last.
    void wipeEndsTheSessionFirstWhateverTheServerSays()
    {
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        const auto demo = server_.demo();
        // No biometric flag is set, yet one is expected at the end, because the wipe writes
        // "false" in any case.
        store_->entries = {{"access_token", demo.accessToken}, {"pin_hash", "h"}, {"onboarding_seen", "true"}};
        if (signedIn)
            store_->entries.insert("refresh_token", demo.refreshToken);
        // For 200 nothing is scripted, so the server really ends the session; a scripted 200 would
        // leave the refresh token valid and break the last check.
        if (status == 0)
            server_.scriptDrop("/auth/logout");
        else if (status != 200)
            server_.scriptAnswer("/auth/logout", status, QJsonObject{{"error", "boom"}});
        SignOutCleanup cleanup = recordingCleanup();
        // Added on top of the seven recorded steps, so that its place after "closeAccount" can be
        // compared.
        cleanup.dropPendingConsent = [this]() -> QCoro::Task<> {
            steps_ << "consent";
            co_return;
        };
        auto repo = repository(std::move(cleanup));
        // A server error or a dropped connection must not appear as a failure of the wipe.
        QVERIFY(run(done(repo->wipeSession()), clock_.get()).value);
        const QJsonArray logouts = server_.journal("/auth/logout");
        // One request at most: a failed sign-out call is not repeated.
        QCOMPARE(logouts.size(), signedIn ? 1 : 0);
        // The first journal entry exists only when a session was stored.
        if (signedIn)
            QCOMPARE(logouts.first().toObject().value("headers").toObject().value("Authorization").toString(),
                     "Bearer " + demo.accessToken);
        QCOMPARE(steps_,
                 (QStringList{"caches", "push", "calls", "contactKeys", "messengerCache", "pending", "closeAccount",
                              "consent"}));
        // The same end state in all four rows, whatever the server said.
        QCOMPARE(store_->entries, (QMap<QString, QString>{{"biometric_enabled", "false"}}));
        // Where the server answered, the old refresh token no longer refreshes.
        if (signedIn && status == 200)
            QCOMPARE(server_.request("POST", "/auth/refresh", {{"refreshToken", demo.refreshToken}}).status, 401);
    }

    void signOutWaitsAtMostThreeSecondsForTheServer()
    {
        store_->entries = {{"access_token", "a"}, {"refresh_token", "r"}};
        // The server holds the answer far longer than the limit; only virtual time passes here.
        server_.delay("/auth/logout", 1500, 1);
        auto repo = repository(recordingCleanup());
        Outcome<bool> out;
        // Started without waiting for its end, because this test moves the clock itself.
        start(done(repo->logout()), out);
        // Once the request is in the journal the limit is running too: endServerSession() starts
        // its timer right after the request, without a wait in between. Moving the clock before
        // that would not count towards the limit.
        QTRY_VERIFY(server_.journal("/auth/logout").size() == 1);
        QVERIFY(!out.done);
        // One millisecond short of kLogoutWait; with the next step the sum is 2999 + 1 = 3000.
        clock_->advance(2999ms);
        // Runs the real event loop for a moment, so that a sign-out ending too early would have
        // the chance to show.
        QTest::qWait(20);
        QVERIFY(!out.done);
        clock_->advance(1ms);
        QTRY_VERIFY(out.done);
        // The local clearing must follow although the server has not answered.
        QVERIFY(!store_->entries.contains("refresh_token"));
        // The clean-up steps run after a timeout just as after an answer.
        QCOMPARE(steps_.size(), 7);
        // Let the held request end before the next test resets the server.
        QTest::qWait(1600);
    }

    void signOutClearsWhatItCanWhenTheStoreFails_data()
    {
        QTest::addColumn<QString>("failingKey");
        // The second of the two tokens fails, which also shows that the first is removed all the
        // same.
        QTest::newRow("tokens") << "refresh_token";
        QTest::newRow("pin") << "pin_hash";
        // Here the failing operation is the write of "false", not a removal.
        QTest::newRow("biometric flag") << "biometric_enabled";
        QTest::newRow("onboarding flag") << "onboarding_seen";
    }

    // One key the store cannot drop leaves that key alone: the PIN still goes when the tokens
    // cannot, every clean-up step still runs, and the sign-out still reports the failure.
    void signOutClearsWhatItCanWhenTheStoreFails()
    {
        QFETCH(QString, failingKey);
        store_->entries = {
            {"access_token", "a"}, {"refresh_token", "r"}, {"pin_hash", "h"}, {"onboarding_seen", "true"}};
        // Applies to writes and removals only; reading the key still works.
        store_->failingKeys = {failingKey};
        auto repo = repository(recordingCleanup());
        const auto out = run(done(repo->logout()), clock_.get());
        // The original store error arrives, although the later store operations and all clean-up
        // steps ran after it.
        QVERIFY(out.errorAs<SecureStorageError>());
        QCOMPARE(steps_.size(), 7);
        // Only the failing key may be left. In the "tokens" row "access_token" is gone while
        // "refresh_token" stays; in the "biometric flag" row no listed key matches, so all four
        // must be gone.
        for (const QString& key : {"access_token", "refresh_token", "pin_hash", "onboarding_seen"})
            QCOMPARE(store_->entries.contains(key), key == failingKey);
    }
};

// Runs the tests with an event loop but without a display. The included moc output is needed
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(AuthRepositoryTest)
#include "auth_repository_test.moc"
