/*
 * Drives a real OAuthAuthorizeBloc with a scripted repository and checks which states come out. A
 * test first sets the script, since the repository reads it when called, then adds events and runs
 * the event loop through settle() before comparing. Seen states are recorded by variant index: 1
 * loading, 2 auto-approving, 3 consent, 4 approving, 5 success. Approved destinations go through
 * the real OAuthApprovedDestinations over in-memory storage, so its matching rules are tested too.
 */
#include "app/core/api/api_exception.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/in_memory_secure_storage.h"
#include "app/core/testing/wait.h"
#include "app/features/oauth/data/oauth_approved_destinations.h"
#include "app/features/oauth/presentation/oauth_authorize_bloc.h"

#include <QTest>

using namespace zorva;

namespace {

// Answers from a script; each call may fail instead.
class BlocScriptedRepository final : public OAuthRepository {
public:
    std::optional<GrantInfo> info;
    // Unset, approve() throws a 500; an unset info makes getGrantInfo() throw a transport error
    // with no status.
    std::optional<QString> redirect;
    int approvals = 0;
    testing::InMemorySecureStorage store;
    // Declared after store because members are initialised in declaration order and this one is
    // built from it.
    OAuthApprovedDestinations destinations{store};

    QCoro::Task<GrantInfo> getGrantInfo(OAuthAuthorizeParams) override
    {
        if (!info)
            throw ApiException(std::nullopt, QStringLiteral("error.noConnection"), std::nullopt);
        co_return *info;
    }
    QCoro::Task<OAuthApproveResult> approve(OAuthAuthorizeParams) override
    {
        // Counted before the possible throw, so a failed attempt counts as well.
        ++approvals;
        if (!redirect)
            throw ApiException(500, QStringLiteral("boom"), std::nullopt);
        co_return OAuthApproveResult{*redirect};
    }
    QCoro::Task<bool> isApprovedDestination(QString clientId, QString redirectUri) override
    {
        return destinations.isApproved(std::move(clientId), std::move(redirectUri));
    }
    QCoro::Task<> rememberApprovedDestination(QString clientId, QString redirectUri) override
    {
        return destinations.approve(std::move(clientId), std::move(redirectUri));
    }
    void approveHere(const QString& clientId, const QString& redirectUri)
    {
        // Blocks until the task is done, so the destination is in place before the test adds an
        // event.
        QCoro::waitFor(rememberApprovedDestination(clientId, redirectUri));
    }
    bool approvedHere(const QString& clientId, const QString& redirectUri)
    {
        return QCoro::waitFor(isApprovedDestination(clientId, redirectUri));
    }
};

const GrantInfo kInfo{QStringLiteral("Acme"), std::nullopt, {{"openid", "Sign-in", "Who"}}, false};

OAuthAuthorizeParams blocParams(const QString& query)
{
    return OAuthAuthorizeParams::fromUri(QStringLiteral("/oauth/authorize?") + query);
}

}  // namespace

class OAuthAuthorizeBlocTest : public QObject {
    Q_OBJECT

    std::shared_ptr<BlocScriptedRepository> repository_;
    std::unique_ptr<OAuthAuthorizeBloc> bloc_;
    QList<std::size_t> seen_;  // indexes of the emitted states

    void settle()
    {
        // Handlers can resume across several passes of the event loop. The count is fixed, so a
        // handler chain that needs more passes would be read too early.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

private slots:
    // Qt Test calls this before each test function and each data row, so no row sees approvals or
    // states of an earlier one.
    void init()
    {
        repository_ = std::make_shared<BlocScriptedRepository>();
        bloc_ = std::make_unique<OAuthAuthorizeBloc>(repository_);
        seen_.clear();
        // Connected after construction, so the initial state, index 0, does not appear in seen_.
        connect(bloc_.get(), &BlocBase::stateChanged, this, [this] { seen_ << bloc_->state().index(); });
    }

    void rememberedClientIsApprovedWithoutConsent()
    {
        repository_->info = kInfo;
        repository_->info->remembered = true;
        // Being remembered by the server is not enough: without this the bloc would stop at index
        // 3 and ask.
        repository_->approveHere("a", "https://x/cb");
        repository_->redirect = QStringLiteral("https://x/cb?code=1");
        bloc_->add(LoadGrantInfo{blocParams("client_id=a&redirect_uri=https%3A%2F%2Fx%2Fcb")});
        settle();
        QCOMPARE(seen_, (QList<std::size_t>{1, 2, 5}));  // loading, auto-approving, success
        QCOMPARE(std::get<OAuthSuccess>(bloc_->state()).redirectUri, "https://x/cb?code=1");
    }

    // The server remembers the application; only a destination the user allowed here goes
    // without a question, and the user's own approval is what makes one allowed.
    void rememberedClientAsksForADestinationNotApprovedHere_data()
    {
        QTest::addColumn<QString>("redirect");
        QTest::newRow("another host") << "https%3A%2F%2Fy%2Fcb";
        QTest::newRow("cyrillic look-alike") << "https%3A%2F%2F%D1%85%2Fcb";  // https://х/cb
        // The approval covers scheme and host together, so the same x under another scheme is not
        // covered.
        QTest::newRow("own scheme, same host") << "zorvaid%3A%2F%2Fx%2Fcb";
        QTest::newRow("no redirect named") << "";
    }
    void rememberedClientAsksForADestinationNotApprovedHere()
    {
        QFETCH(QString, redirect);
        GrantInfo remembered = kInfo;
        remembered.remembered = true;
        repository_->info = remembered;
        repository_->approveHere("a", "https://x/cb");
        repository_->redirect = QStringLiteral("https://y/cb?code=1");
        // The empty row leaves the key out altogether, and fromUri then gives an empty redirect,
        // which the bloc lets through to the server.
        const auto p = blocParams("client_id=a" + (redirect.isEmpty() ? QString() : "&redirect_uri=" + redirect));
        bloc_->add(LoadGrantInfo{p});
        settle();
        QCOMPARE(repository_->approvals, 0);
        QCOMPARE(bloc_->state(), OAuthAuthorizeState(OAuthConsentRequired{remembered, p}));
        bloc_->add(ApprovePressed{});
        settle();
        QCOMPARE(repository_->approvals, 1);
        // What is kept is the redirect of the request, not the one in the answer. With none named
        // there is nothing to keep, so the last row expects false.
        QCOMPARE(repository_->approvedHere("a", p.redirectUri), !redirect.isEmpty());
    }

    // With redirect unset the approval throws. The user pressed nothing, so the bloc ends in
    // OAuthFailure instead of going back to a consent view.
    void failedAutoApprovalShowsTheFailure()
    {
        repository_->info = kInfo;
        repository_->info->remembered = true;
        repository_->approveHere("a", "https://x/cb");
        bloc_->add(LoadGrantInfo{blocParams("client_id=a&redirect_uri=https%3A%2F%2Fx%2Fcb")});
        settle();
        const auto* failure = std::get_if<OAuthFailure>(&bloc_->state());
        QVERIFY(failure);
        QCOMPARE(failure->message, "ApiException(500): boom");
    }

    void failedLoadNamesTheTransportError()
    {
        bloc_->add(LoadGrantInfo{blocParams("client_id=a")});
        settle();
        const auto* failure = std::get_if<OAuthFailure>(&bloc_->state());
        QVERIFY(failure);
        QCOMPARE(failure->message, "ApiException(null): error.noConnection");
        QCOMPARE(failure->params, blocParams("client_id=a"));
    }

    void failedApprovalReturnsToTheConsentView()
    {
        repository_->info = kInfo;
        const auto p = blocParams("client_id=a");
        bloc_->add(LoadGrantInfo{p});
        settle();
        QVERIFY(std::holds_alternative<OAuthConsentRequired>(bloc_->state()));
        bloc_->add(ApprovePressed{});
        settle();
        // Loading, consent, approving, then consent again: the failure itself leaves no state of
        // its own.
        QCOMPARE(seen_, (QList<std::size_t>{1, 3, 4, 3}));
        QCOMPARE(bloc_->state(), OAuthAuthorizeState(OAuthConsentRequired{kInfo, p}));
        repository_->redirect = QStringLiteral("https://x/cb?code=2");
        bloc_->add(ApprovePressed{});
        settle();
        QCOMPARE(bloc_->state(), OAuthAuthorizeState(OAuthSuccess{"https://x/cb?code=2"}));
    }

    // Both handlers return early, since neither a consent state nor a stored request exists.
    void approveAndCancelWithoutARequestAreIgnored()
    {
        bloc_->add(ApprovePressed{});
        bloc_->add(CancelPressed{});
        settle();
        QVERIFY(seen_.isEmpty());
        QCOMPARE(repository_->approvals, 0);
    }

    void cancelAddsTheErrorAfterTheRedirectsOwnQuery_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expected");
        QTest::newRow("with state") << "redirect_uri=https%3A%2F%2Fx%2Fcb&state=s"
                                    << "https://x/cb?error=access_denied&state=s";
        QTest::newRow("without state") << "redirect_uri=https%3A%2F%2Fx%2Fcb"
                                       << "https://x/cb?error=access_denied";
        // The redirect decodes to one ending in ?a=1&b=2, so the error has to be joined with & and
        // not with a second question mark.
        QTest::newRow("own query kept first") << "redirect_uri=https%3A%2F%2Fx%2Fcb%3Fa%3D1%26b%3D2&state=s"
                                              << "https://x/cb?a=1&b=2&error=access_denied&state=s";
        // The state decodes to a&b=c d. Unescaped, its & would end the value and start a parameter
        // b.
        QTest::newRow("state encoded as a query value")
            << "redirect_uri=zorvaid%3A%2F%2Foauth-callback&state=a%26b%3Dc%20d"
            << "zorvaid://oauth-callback?error=access_denied&state=a%26b%3Dc%20d";
    }
    void cancelAddsTheErrorAfterTheRedirectsOwnQuery()
    {
        QFETCH(QString, query);
        QFETCH(QString, expected);
        bloc_->add(LoadGrantInfo{blocParams(query)});  // fails: the cancel still knows the request
        settle();
        // No settle() follows: onCancel awaits nothing, so the test expects the new state as soon
        // as add() returns.
        bloc_->add(CancelPressed{});
        QCOMPARE(bloc_->state(), OAuthAuthorizeState(OAuthCancelled{expected}));
    }

    // A refused request asks the server nothing, so no code exists; a cancel sends nothing either.
    void refusedRedirectStopsBeforeTheServer()
    {
        repository_->info = kInfo;
        repository_->info->remembered = true;
        repository_->redirect = QStringLiteral("smb://fileserver/share?code=1");
        bloc_->add(LoadGrantInfo{blocParams("client_id=a&redirect_uri=smb%3A%2F%2Ffileserver%2Fshare")});
        settle();
        QCOMPARE(bloc_->state(), OAuthAuthorizeState(OAuthRedirectRefused{"smb://fileserver/share"}));
        // Approve stops because no grant info was ever loaded; cancel stops because the stored
        // redirect is not allowed.
        bloc_->add(ApprovePressed{});
        bloc_->add(CancelPressed{});
        settle();
        QCOMPARE(repository_->approvals, 0);
        QCOMPARE(bloc_->state(), OAuthAuthorizeState(OAuthRedirectRefused{"smb://fileserver/share"}));
    }

    // The server's answer passes the same check, also when the request named no redirect, after
    // the automatic approval and after the user's.
    void refusedAnswerIsNotASuccess_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("remembered");
        QTest::newRow("request names https") << "client_id=a&redirect_uri=https%3A%2F%2Fx%2Fcb" << true;
        QTest::newRow("request names none") << "client_id=a" << false;
    }
    void refusedAnswerIsNotASuccess()
    {
        QFETCH(QString, query);
        QFETCH(bool, remembered);
        repository_->info = kInfo;
        repository_->info->remembered = remembered;
        // Lets the first row reach automatic approval; the second row names no redirect and goes
        // through the consent view.
        repository_->approveHere("a", "https://x/cb");
        repository_->redirect = QStringLiteral("http://insecure.example/cb?code=1");
        bloc_->add(LoadGrantInfo{blocParams(query)});
        settle();
        if (!remembered) {
            bloc_->add(ApprovePressed{});
            settle();
        }
        // One approval shows that the refusal came from the answer and not from the request.
        QCOMPARE(repository_->approvals, 1);
        QCOMPARE(bloc_->state(), OAuthAuthorizeState(OAuthRedirectRefused{"http://insecure.example/cb?code=1"}));
    }
};

QTEST_GUILESS_MAIN(OAuthAuthorizeBlocTest)
#include "oauth_authorize_bloc_test.moc"
