#include "app/features/oauth/presentation/oauth_authorize_bloc.h"

#include "app/core/api/api_exception.h"
#include "app/core/utils/log.h"
#include "app/core/utils/url_escape.h"

#include <QUrl>

namespace zorva {

Q_LOGGING_CATEGORY(lcOAuthBloc, "zorva.oauth")

namespace {

QString failureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace

OAuthAuthorizeBloc::OAuthAuthorizeBloc(std::shared_ptr<OAuthRepository> repository, QObject* parent)
    : Bloc(OAuthInitial{}, QStringLiteral("[OAuth]"), parent), repository_(std::move(repository))
{
    on<LoadGrantInfo>(&OAuthAuthorizeBloc::onLoad);
    on<ApprovePressed>(&OAuthAuthorizeBloc::onApprove);
    on<CancelPressed>(&OAuthAuthorizeBloc::onCancel);
}

QCoro::Task<> OAuthAuthorizeBloc::onLoad(const LoadGrantInfo& event)
{
    const OAuthAuthorizeParams params = event.params;
    lastParams_ = params;
    emitState(OAuthLoading{});
    auto guard = alive();
    std::exception_ptr failure;
    try {
        const GrantInfo info = co_await repository_->getGrantInfo(params);
        if (!guard)
            co_return;
        lastInfo_ = info;
        if (!info.remembered) {
            emitState(OAuthConsentRequired{info, params});
            co_return;
        }
        emitState(OAuthAutoApproving{});
        const OAuthApproveResult result = co_await repository_->approve(params);
        if (!guard)
            co_return;
        emitState(OAuthSuccess{result.redirectUri});
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (guard)
        emitState(OAuthFailure{failureText(failure), params});
}

QCoro::Task<> OAuthAuthorizeBloc::onApprove(const ApprovePressed&)
{
    std::optional<GrantInfo> info = lastInfo_;
    std::optional<OAuthAuthorizeParams> params = lastParams_;
    if (const auto* consent = std::get_if<OAuthConsentRequired>(&state())) {
        info = consent->info;
        params = consent->params;
    }
    if (!info || !params)
        co_return;
    emitState(OAuthApproving{*info, *params});
    auto guard = alive();
    std::optional<OAuthApproveResult> result;
    try {
        result = co_await repository_->approve(*params);
    } catch (...) {
        logHandled(lcOAuthBloc, QStringLiteral("[OAuthAuthorize] approve failed"));
    }
    if (!guard)
        co_return;
    // A failed approval gives the user the consent view back to try again or cancel.
    if (result)
        emitState(OAuthSuccess{result->redirectUri});
    else
        emitState(OAuthConsentRequired{*info, *params});
}

QCoro::Task<> OAuthAuthorizeBloc::onCancel(const CancelPressed&)
{
    std::optional<OAuthAuthorizeParams> params = lastParams_;
    if (const auto* consent = std::get_if<OAuthConsentRequired>(&state()))
        params = consent->params;
    if (!params)
        co_return;
    emitState(OAuthCancelled{accessDeniedUri(params->redirectUri, params->state)});
    co_return;
}

QString OAuthAuthorizeBloc::accessDeniedUri(const QString& redirectUri, const std::optional<QString>& state)
{
    QUrl url(redirectUri);
    QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        query += QLatin1Char('&');
    query += QStringLiteral("error=access_denied");
    if (state)
        query += QStringLiteral("&state=") + escapeQueryValue(*state);
    url.setQuery(query, QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

}  // namespace zorva
