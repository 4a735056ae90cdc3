// State sequences of the account state holder against a fake repository: what each event emits
// for each kind of answer, the fallback keys, the mesh start and the sign-out order.
#include "app/core/api/api_exception.h"
#include "app/core/utils/async.h"
#include "app/core/utils/json_reader.h"
#include "app/features/auth/auth_test_support.h"
#include "app/features/auth/domain/auth_exceptions.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"

#include <QJsonObject>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

namespace {

// A readable form of a state with its fields, for comparing sequences.
QString describe(const AuthState& state)
{
    // Each branch must be `if constexpr`, since the fields it reads exist only in that one state
    // type. States without a branch of their own, such as AuthLoggedOut, come out as the bare
    // name. A device approval with token "t", 2 approvers, e-mail available and 90 reads
    // "AuthRequiresDeviceApproval(t,2,true,90)".
    return std::visit(
        [](const auto& s) -> QString {
            using S = std::decay_t<decltype(s)>;
            const QString name = authStateName(AuthState(s));
            if constexpr (std::is_same_v<S, AuthSuccess>)
                return name + "(" + s.accessToken + ")";
            else if constexpr (std::is_same_v<S, AuthFailure>)
                return name + "(" + s.message + ")";
            else if constexpr (std::is_same_v<S, AuthRequires2FA>)
                return name + "(" + s.email + "," + s.challengeToken + ")";
            else if constexpr (std::is_same_v<S, AuthRequiresDeviceApproval>)
                return QStringLiteral("%1(%2,%3,%4,%5)")
                    .arg(name, s.approvalToken)
                    .arg(s.approverCount)
                    .arg(s.emailAvailable ? "true" : "false")
                    .arg(s.expiresIn);
            else if constexpr (std::is_same_v<S, PasswordResetCodeSent>)
                return name + "(" + s.email + ")";
            else if constexpr (std::is_same_v<S, PasswordResetCodeVerified>)
                return name + "(" + s.email + "," + s.resetToken + ")";
            else if constexpr (std::is_same_v<S, EmailVerifyCodeSent>)
                return name + (s.alreadyVerified ? "(true)" : "(false)");
            else
                return name;
        },
        state);
}

// Keeps the concrete exception type inside the pointer; stateForFailure() chooses the state by
// that type, so passing a base class here would change the result.
template <typename E> std::exception_ptr failureOf(E e) { return std::make_exception_ptr(std::move(e)); }

// A refusal that carries a sentence from the server. The message also stands in the body, and the
// status does not affect which state is expected.
ApiException serverSays(const QString& message, int status = 400)
{
    return ApiException(status, message, QJsonObject{{"message", message}});
}

// One case of stateSequences(): how the fake is prepared, the events sent to the holder and the
// full list of states they must produce, in describe() form.
struct Row {
    const char* name;
    // Left empty when the fake's default answers will do, so the test checks it before calling.
    std::function<void(FakeAuthRepository&)> arrange;
    std::vector<AuthEvent> events;
    // Holds what is emitted after construction; AuthInitial is checked separately and does not
    // belong in the list.
    QStringList states;
    // Stays 0 unless a row ends in AuthSuccess, the only state that starts the mesh.
    int meshStarts = 0;
};

// Built once on first use and then shared, so the data function and the test see the same order
// and an index means the same row in both.
const std::vector<Row>& rows()
{
    static const std::vector<Row> table = {
        {"sign-in", {}, {LoginSubmitted{"a@b.c", "pw"}}, {"AuthLoading", "AuthSuccess(access-1)"}, 1},
        {"sign-in needs the second factor",
         [](auto& r) { r.failure = failureOf(TwoFARequiredException("ch-1", "a@b.c")); },
         {LoginSubmitted{"a@b.c", "pw"}},
         {"AuthLoading", "AuthRequires2FA(a@b.c,ch-1)"}},
        {"sign-in needs device approval",
         [](auto& r) { r.failure = failureOf(DeviceApprovalRequiredException("t", 2, true, 90)); },
         {LoginSubmitted{"a@b.c", "pw"}},
         {"AuthLoading", "AuthRequiresDeviceApproval(t,2,true,90)"}},
        {"unknown sign-in step",
         [](auto& r) { r.failure = failureOf(UnsupportedLoginStepException("passkey")); },
         {LoginSubmitted{"a@b.c", "pw"}},
         {"AuthLoading", "AuthFailure(error.general)"}},
        {"wrong password",
         [](auto& r) { r.failure = failureOf(serverSays("Invalid email or password", 401)); },
         {LoginSubmitted{"a@b.c", "pw"}},
         {"AuthLoading", "AuthFailure(Invalid email or password)"}},
        {"no connection",
         [](auto& r) { r.failure = failureOf(ApiException(std::nullopt, "error.noConnection", std::nullopt)); },
         {LoginSubmitted{"a@b.c", "pw"}},
         {"AuthLoading", "AuthFailure(error.noConnection)"}},
        {"second factor", {}, {TwoFASubmitted{"123456", "ch-1"}}, {"AuthLoading", "AuthSuccess(access-1)"}, 1},
        {"second-factor answer without tokens",
         [](auto& r) { r.failure = failureOf(JsonDecodeError("AuthTokens: accessToken missing")); },
         {TwoFASubmitted{"123456", "ch-1"}},
         {"AuthLoading", "AuthFailure(error.invalidCode)"}},
        {"second factor rejected",
         [](auto& r) { r.failure = failureOf(serverSays("Bad code", 401)); },
         {TwoFASubmitted{"123456", "ch-1"}},
         {"AuthLoading", "AuthFailure(Bad code)"}},
        {"second factor then device approval",
         [](auto& r) { r.failure = failureOf(DeviceApprovalRequiredException("t", 0, false, 600)); },
         {TwoFASubmitted{"123456", "ch-1"}},
         {"AuthLoading", "AuthRequiresDeviceApproval(t,0,false,600)"}},
        {"registration",
         {},
         {RegisterSubmitted{"n@x.io", "pw", std::nullopt, std::nullopt, "newbie"}},
         {"AuthLoading", "AuthSuccess(access-1)"},
         1},
        {"registration refused",
         [](auto& r) { r.failure = failureOf(serverSays("An account with this email already exists", 409)); },
         {RegisterSubmitted{"n@x.io", "pw", {}, {}, {}}},
         {"AuthLoading", "AuthFailure(An account with this email already exists)"}},
        {"reset code sent", {}, {ForgotPasswordRequested{"a@b.c"}}, {"AuthLoading", "PasswordResetCodeSent(a@b.c)"}},
        {"reset code failed",
         [](auto& r) { r.failure = failureOf(std::runtime_error("x")); },
         {ForgotPasswordRequested{"a@b.c"}},
         {"AuthLoading", "AuthFailure(error.general)"}},
        {"reset code accepted",
         {},
         {ForgotPasswordCodeVerified{"a@b.c", "123456"}},
         {"AuthLoading", "PasswordResetCodeVerified(a@b.c,rs-1)"}},
        {"reset answer without resetToken",
         [](auto& r) { r.failure = failureOf(JsonDecodeError("PasswordResetAnswer: resetToken missing")); },
         {ForgotPasswordCodeVerified{"a@b.c", "123456"}},
         {"AuthLoading", "AuthFailure(error.invalidCode)"}},
        {"wrong reset code",
         [](auto& r) { r.failure = failureOf(serverSays("Invalid or expired code")); },
         {ForgotPasswordCodeVerified{"a@b.c", "000000"}},
         {"AuthLoading", "AuthFailure(Invalid or expired code)"}},
        {"new password",
         {},
         {ForgotPasswordNewPassword{"rs-1", "new-pass-1"}},
         {"AuthLoading", "PasswordResetSuccess"}},
        {"new password failed",
         [](auto& r) { r.failure = failureOf(std::runtime_error("x")); },
         {ForgotPasswordNewPassword{"rs-1", "new-pass-1"}},
         {"AuthLoading", "AuthFailure(error.general)"}},
        {"verification code sent", {}, {EmailVerifySendRequested{}}, {"AuthLoading", "EmailVerifyCodeSent(false)"}},
        {"already verified",
         [](auto& r) {
             // The JSON value true passes both isBool() and toBool(), which makes this the one
             // answer that reads as verified.
             r.emailAnswer = {{"alreadyVerified", true}};
         },
         {EmailVerifySendRequested{}},
         {"AuthLoading", "EmailVerifyCodeSent(true)"}},
        {"already verified as text",
         [](auto& r) {
             // A string fails isBool(), so the text "true" gives EmailVerifyCodeSent(false).
             r.emailAnswer = {{"alreadyVerified", "true"}};
         },
         {EmailVerifySendRequested{}},
         {"AuthLoading", "EmailVerifyCodeSent(false)"}},
        {"already verified as 1",
         [](auto& r) {
             // A number fails isBool() too, so 1 is not taken for true.
             r.emailAnswer = {{"alreadyVerified", 1}};
         },
         {EmailVerifySendRequested{}},
         {"AuthLoading", "EmailVerifyCodeSent(false)"}},
        {"verification send failed",
         [](auto& r) { r.failure = failureOf(std::runtime_error("x")); },
         {EmailVerifySendRequested{}},
         {"AuthLoading", "AuthFailure(error.general)"}},
        {"e-mail verified", {}, {EmailVerifySubmitted{"123456"}}, {"AuthLoading", "EmailVerifySuccess"}},
        {"e-mail code failed",
         [](auto& r) { r.failure = failureOf(std::runtime_error("x")); },
         {EmailVerifySubmitted{"123456"}},
         {"AuthLoading", "AuthFailure(error.invalidCode)"}},
        {"two equal failures are both seen",
         [](auto& r) { r.failure = failureOf(serverSays("Bad code", 401)); },
         {TwoFASubmitted{"111111", "ch"}, TwoFASubmitted{"222222", "ch"}},
         {"AuthLoading", "AuthFailure(Bad code)", "AuthLoading", "AuthFailure(Bad code)"}},
    };
    return table;
}

}  // namespace

// Runs every case against a FakeAuthRepository that build() replaces together with the holder. The
// class is declared in a source file and has Q_OBJECT, so the moc include at the end is required.
class AuthBlocTest : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeAuthRepository> repo_;
    // Held by pointer so that a test can destroy the holder in the middle of a sign-out and check
    // what still happens.
    std::unique_ptr<AuthBloc> bloc_;
    // The states emitted since the last build(), in describe() form.
    QStringList seen_;
    // Counts runs of the default startMesh hook; it stays 0 if a test brings its own.
    int meshStarts_ = 0;

    // Gives a test a fresh fake, holder and record. It has to run before anything is arranged on
    // repo_, because an earlier fake is replaced here.
    void build(AuthBloc::Hooks hooks = {})
    {
        repo_ = std::make_shared<FakeAuthRepository>();
        meshStarts_ = 0;
        // Only an empty hook is filled, so sign-out tests can pass their own hooks and still have
        // mesh starts counted.
        if (!hooks.startMesh)
            hooks.startMesh = [this] { ++meshStarts_; };
        bloc_ = std::make_unique<AuthBloc>(repo_, std::move(hooks));
        seen_.clear();
        // Connected after construction, so the initial state is not recorded. The state is read
        // back from the holder while the signal is delivered, which captures each one before the
        // next replaces it.
        connect(bloc_.get(), &BlocBase::stateChanged, this, [this] { seen_ << describe(bloc_->state()); });
    }

private slots:
    void stateSequences_data()
    {
        QTest::addColumn<int>("row");
        // The column carries the row's index rather than the Row itself, since an int needs no
        // metatype declaration of its own; stateSequences() looks the row up again.
        for (std::size_t i = 0; i < rows().size(); ++i)
            QTest::newRow(rows()[i].name) << int(i);
    }

    void stateSequences()
    {
        QFETCH(int, row);
        const Row& r = rows()[row];
        build();
        // Shows that the holder starts in AuthInitial, before a failure is arranged or an event is
        // sent.
        QCOMPARE(describe(bloc_->state()), QStringLiteral("AuthInitial"));
        if (r.arrange)
            r.arrange(*repo_);
        // Events go in one at a time. In the row with two equal failures, both handlers end in
        // "Bad code", and the expected list has four entries because each failure follows its own
        // AuthLoading.
        for (const AuthEvent& event : r.events) {
            bloc_->add(event);
            // Each event used in the table emits two states, so an odd count means that a request
            // stands at AuthLoading. Sign-out emits a single state and would not fit this check,
            // which is why it has its own test.
            QTRY_COMPARE(seen_.size() % 2, 0);
        }
        // Compares the whole list, so a missing, extra or misplaced state fails the row.
        QTRY_COMPARE(seen_, r.states);
        QCOMPARE(meshStarts_, r.meshStarts);
    }

    // Shows that a second event is handled while the first one's request is still waiting: both
    // repository calls must be recorded before either is answered.
    void handlersRunSideBySide()
    {
        build();
        // The fake's calls stay pending until this gate is completed, which keeps both requests
        // open together.
        repo_->gate.emplace();
        bloc_->add(ForgotPasswordRequested{"a@b.c"});
        bloc_->add(EmailVerifySendRequested{});
        QTRY_COMPARE(repo_->calls, (QStringList{"reset a@b.c", "sendEmail"}));
        // The second AuthLoading equals the current state and is not emitted again.
        QCOMPARE(seen_, QStringList{"AuthLoading"});
        repo_->gate->complete(true);
        // One shared AuthLoading and one end state for each of the two requests make three. The
        // order of the two end states is left open.
        QTRY_COMPARE(seen_.size(), 3);
    }

    // Crosses the two things that can vary, a failing wipe and a holder destroyed while it runs.
    // The call list shows how far the sign-out got, the state list what the screens were told.
    void signOutRunsInOrder_data()
    {
        QTest::addColumn<bool>("wipeFails");
        QTest::addColumn<bool>("holderGoes");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("states");
        // No AuthLoading is expected: sign-out does not go through request(), so AuthLoggedOut is
        // the only state.
        QTest::newRow("wiped") << false << false << QStringList{"disconnect", "logout", "teardown"}
                               << QStringList{"AuthLoggedOut"};
        // The local wipe failed: the screens are told instead of a silent stop.
        QTest::newRow("wipe failed") << true << false << QStringList{"disconnect", "logout"}
                                     << QStringList{"AuthFailure(error.general)"};
        // A holder destroyed during the wipe: the sign-out still ends its steps, and nothing of
        // the holder is touched once the wipe answers, failure or not.
        QTest::newRow("wiped, holder gone meanwhile")
            << false << true << QStringList{"disconnect", "logout", "teardown"} << QStringList{};
        // signOut() stops before the teardown because the wipe failed, and the missing holder
        // cannot report it, so the state list stays empty.
        QTest::newRow("wipe failed, holder gone meanwhile")
            << true << true << QStringList{"disconnect", "logout"} << QStringList{};
    }

    // Holds the wipe at the gate, optionally destroys the holder there, then opens the gate and
    // compares the steps and states with the row.
    void signOutRunsInOrder()
    {
        QFETCH(bool, wipeFails);
        QFETCH(bool, holderGoes);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, states);
        AuthBloc::Hooks hooks;
        // Writes into the fake's own call list, so hook runs and repository calls share one order.
        // repo_ is read when the hook runs, so it is the fake that build() creates further down.
        hooks.disconnectMessenger = [this] { repo_->calls << "disconnect"; };
        // The co_return after the throw is never reached, but it makes the lambda a coroutine: the
        // exception is then kept in the task and comes out where signOut() awaits it. The "wiped"
        // row still expects AuthLoggedOut, which shows that the failure is swallowed.
        hooks.teardownMesh = [this]() -> QCoro::Task<> {
            repo_->calls << "teardown";
            throw std::runtime_error("teardown failures are ignored");
            co_return;
        };
        build(hooks);
        // Has to follow build(), which creates a new fake without this failure.
        if (wipeFails)
            repo_->failure = failureOf(std::runtime_error("store refused"));
        repo_->gate.emplace();
        bloc_->add(LogoutRequested{});
        // Waits until the sign-out is suspended inside the wipe. Destroying the holder earlier
        // would test a sign-out that had not reached that step.
        QTRY_COMPARE(repo_->calls, (QStringList{"disconnect", "logout"}));
        // Destroys the holder while signOut() is suspended; the coroutine goes on with its own
        // references to the repository and the hook.
        if (holderGoes)
            bloc_.reset();
        repo_->gate->complete(true);
        // In the row where the wipe fails and the holder is gone, both lists already have their
        // final content, so the comparisons below would pass before the wipe had answered if
        // events were not processed first.
        QCoreApplication::processEvents();  // the wipe answers
        QTRY_COMPARE(repo_->calls, calls);
        QTRY_COMPARE(seen_, states);
        // No sign-out path may start the mesh, whether the wipe succeeds or not.
        QCOMPARE(meshStarts_, 0);
    }
};

// Supplies a QCoreApplication without any GUI, enough for the event processing that the waiting
// comparisons rely on.
QTEST_GUILESS_MAIN(AuthBlocTest)
#include "auth_bloc_test.moc"
