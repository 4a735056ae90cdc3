#include "app/features/oauth/presentation/oauth_authorize_bloc.h"

#include "app/core/api/api_exception.h"
#include "app/core/utils/log.h"
#include "app/core/utils/url_escape.h"
#include "app/features/oauth/domain/oauth_redirect.h"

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

// A call's value, or what it threw. It never throws itself, so the holder's guarded wait for it
// alone decides whether the handler goes on.
template <typename T> struct Settled {
    std::optional<T> value;
    std::exception_ptr failure;
};

template <typename T> QCoro::Task<Settled<T>> settle(QCoro::Task<T> call)
{
    Settled<T> out;
    try {
        T value = co_await std::move(call);
        out.value.emplace(std::move(value));
    } catch (...) {
        out.failure = std::current_exception();
    }
    co_return out;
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
    // Without a redirect the server falls back to the one it registered; its answer is checked.
    if (!params.redirectUri.isEmpty() && !OAuthRedirect::isAllowed(params.redirectUri)) {
        logHandled(lcOAuthBloc, QStringLiteral("[OAuthAuthorize] redirect refused before asking the server"));
        emitState(OAuthRedirectRefused{params.redirectUri});
        co_return;
    }
    emitState(OAuthLoading{});
    const Settled<GrantInfo> info = co_await guarded(settle(repository_->getGrantInfo(params)));
    if (!info.value) {
        emitState(OAuthFailure{failureText(info.failure), params});
        co_return;
    }
    lastInfo_ = *info.value;
    if (!info.value->remembered) {
        emitState(OAuthConsentRequired{*info.value, params});
        co_return;
    }
    // The server remembers the application, not where its answers went: a destination the user
    // never allowed here (a look-alike host among the application's registered ones) asks again.
    auto checking = repository_->isApprovedDestination(params.clientId, params.redirectUri);
    const bool approvedHere = co_await guarded(std::move(checking));
    if (!approvedHere) {
        logHandled(lcOAuthBloc, QStringLiteral("[OAuthAuthorize] remembered, destination not approved here: asking"));
        emitState(OAuthConsentRequired{*info.value, params});
        co_return;
    }
    emitState(OAuthAutoApproving{});
    const Settled<OAuthApproveResult> result = co_await guarded(settle(repository_->approve(params)));
    if (!result.value) {
        emitState(OAuthFailure{failureText(result.failure), params});
        co_return;
    }
    emitSuccess(result.value->redirectUri);
}

void OAuthAuthorizeBloc::emitSuccess(const QString& redirectUri)
{
    // The server answers with the redirect it registered; it passes the same check as the request's.
    if (!OAuthRedirect::isAllowed(redirectUri)) {
        logHandled(lcOAuthBloc, QStringLiteral("[OAuthAuthorize] approval answered with a refused redirect"));
        emitState(OAuthRedirectRefused{redirectUri});
        return;
    }
    emitState(OAuthSuccess{redirectUri});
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
    const Settled<OAuthApproveResult> result = co_await guarded(settle(repository_->approve(*params)));
    // A failed approval gives the user the consent view back to try again or cancel.
    if (result.value) {
        auto remembering = repository_->rememberApprovedDestination(params->clientId, params->redirectUri);
        co_await guarded(std::move(remembering));
        emitSuccess(result.value->redirectUri);
        co_return;
    }
    logHandled(lcOAuthBloc, QStringLiteral("[OAuthAuthorize] approve failed"));
    emitState(OAuthConsentRequired{*info, *params});
}

QCoro::Task<> OAuthAuthorizeBloc::onCancel(const CancelPressed&)
{
    std::optional<OAuthAuthorizeParams> params = lastParams_;
    if (const auto* consent = std::get_if<OAuthConsentRequired>(&state()))
        params = consent->params;
    if (!params || !OAuthRedirect::isAllowed(params->redirectUri))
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
