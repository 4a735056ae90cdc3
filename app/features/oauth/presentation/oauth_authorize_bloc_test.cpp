#include "app/core/api/api_exception.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/wait.h"
#include "app/features/oauth/presentation/oauth_authorize_bloc.h"

#include <QTest>

using namespace zorva;

namespace {

// Answers from a script; each call may fail instead.
class BlocScriptedRepository final : public OAuthRepository {
public:
    std::optional<GrantInfo> info;
    std::optional<QString> redirect;
    int approvals = 0;

    QCoro::Task<GrantInfo> getGrantInfo(OAuthAuthorizeParams) override
    {
        if (!info)
            throw ApiException(std::nullopt, QStringLiteral("error.noConnection"), std::nullopt);
        co_return *info;
    }
    QCoro::Task<OAuthApproveResult> approve(OAuthAuthorizeParams) override
    {
        ++approvals;
        if (!redirect)
            throw ApiException(500, QStringLiteral("boom"), std::nullopt);
        co_return OAuthApproveResult{*redirect};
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
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

private slots:
    void init()
    {
        repository_ = std::make_shared<BlocScriptedRepository>();
        bloc_ = std::make_unique<OAuthAuthorizeBloc>(repository_);
        seen_.clear();
        connect(bloc_.get(), &BlocBase::stateChanged, this, [this] { seen_ << bloc_->state().index(); });
    }

    void rememberedClientIsApprovedWithoutConsent()
    {
        repository_->info = kInfo;
        repository_->info->remembered = true;
        repository_->redirect = QStringLiteral("https://x/cb?code=1");
        bloc_->add(LoadGrantInfo{blocParams("client_id=a")});
        settle();
        QCOMPARE(seen_, (QList<std::size_t>{1, 2, 5}));  // loading, auto-approving, success
        QCOMPARE(std::get<OAuthSuccess>(bloc_->state()).redirectUri, "https://x/cb?code=1");
    }

    void failedAutoApprovalShowsTheFailure()
    {
        repository_->info = kInfo;
        repository_->info->remembered = true;
        bloc_->add(LoadGrantInfo{blocParams("client_id=a")});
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
        QCOMPARE(seen_, (QList<std::size_t>{1, 3, 4, 3}));
        QCOMPARE(bloc_->state(), OAuthAuthorizeState(OAuthConsentRequired{kInfo, p}));
        repository_->redirect = QStringLiteral("https://x/cb?code=2");
        bloc_->add(ApprovePressed{});
        settle();
        QCOMPARE(bloc_->state(), OAuthAuthorizeState(OAuthSuccess{"https://x/cb?code=2"}));
    }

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
        QTest::newRow("own query kept first") << "redirect_uri=https%3A%2F%2Fx%2Fcb%3Fa%3D1%26b%3D2&state=s"
                                              << "https://x/cb?a=1&b=2&error=access_denied&state=s";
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
        bloc_->add(ApprovePressed{});
        bloc_->add(CancelPressed{});
        settle();
        QCOMPARE(repository_->approvals, 0);
        QCOMPARE(bloc_->state(), OAuthAuthorizeState(OAuthRedirectRefused{"smb://fileserver/share"}));
    }

    // The server's answer passes the same check, also when the request named no redirect.
    void refusedAnswerIsNotASuccess_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("request names https") << "client_id=a&redirect_uri=https%3A%2F%2Fx%2Fcb";
        QTest::newRow("request names none") << "client_id=a";
    }
    void refusedAnswerIsNotASuccess()
    {
        QFETCH(QString, query);
        repository_->info = kInfo;
        repository_->info->remembered = true;
        repository_->redirect = QStringLiteral("http://insecure.example/cb?code=1");
        bloc_->add(LoadGrantInfo{blocParams(query)});
        settle();
        QCOMPARE(repository_->approvals, 1);
        QCOMPARE(bloc_->state(), OAuthAuthorizeState(OAuthRedirectRefused{"http://insecure.example/cb?code=1"}));
    }
};

QTEST_GUILESS_MAIN(OAuthAuthorizeBlocTest)
#include "oauth_authorize_bloc_test.moc"
