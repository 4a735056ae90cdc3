#pragma once

#include "app/core/bloc/bloc.h"
#include "app/features/oauth/domain/grant_info.h"
#include "app/features/oauth/domain/oauth_authorize_params.h"
#include "app/features/oauth/domain/oauth_repository.h"

#include <memory>
#include <optional>
#include <variant>

namespace zorva {

struct LoadGrantInfo {
    OAuthAuthorizeParams params;
    bool operator==(const LoadGrantInfo&) const = default;
};
struct ApprovePressed {
    bool operator==(const ApprovePressed&) const = default;
};
struct CancelPressed {
    bool operator==(const CancelPressed&) const = default;
};
using OAuthAuthorizeEvent = std::variant<LoadGrantInfo, ApprovePressed, CancelPressed>;

struct OAuthInitial {
    bool operator==(const OAuthInitial&) const = default;
};
struct OAuthLoading {
    bool operator==(const OAuthLoading&) const = default;
};
// The application is remembered: the approval goes out without asking.
struct OAuthAutoApproving {
    bool operator==(const OAuthAutoApproving&) const = default;
};
struct OAuthConsentRequired {
    GrantInfo info;
    OAuthAuthorizeParams params;
    bool operator==(const OAuthConsentRequired&) const = default;
};
struct OAuthApproving {
    GrantInfo info;
    OAuthAuthorizeParams params;
    bool operator==(const OAuthApproving&) const = default;
};
struct OAuthSuccess {
    QString redirectUri;
    bool operator==(const OAuthSuccess&) const = default;
};
struct OAuthCancelled {
    QString redirectUri;
    bool operator==(const OAuthCancelled&) const = default;
};
struct OAuthFailure {
    QString message;
    OAuthAuthorizeParams params;
    bool operator==(const OAuthFailure&) const = default;
};
// The request, or the server's answer, names a destination the answer may not go to: nothing is
// opened and no approval is sent for it.
struct OAuthRedirectRefused {
    QString redirectUri;
    bool operator==(const OAuthRedirectRefused&) const = default;
};
using OAuthAuthorizeState =
    std::variant<OAuthInitial, OAuthLoading, OAuthAutoApproving, OAuthConsentRequired, OAuthApproving, OAuthSuccess,
                 OAuthCancelled, OAuthFailure, OAuthRedirectRefused>;

// The state holder of one consent screen; it lives as long as the route. Loading fetches what the
// server knows about the application and approves at once when the server remembers it and the
// user allowed its answers to this destination here before (else the consent view asks again; an
// approval by the user keeps the destination); a failed
// approval after the user's press returns to the enabled consent view without a message. A request
// whose redirect is not allowed (OAuthRedirect) stops before any server call, and an approval
// answered with such a redirect ends refused, so no code is ever sent there.
class OAuthAuthorizeBloc final : public Bloc<OAuthAuthorizeEvent, OAuthAuthorizeState> {
    Q_OBJECT
public:
    explicit OAuthAuthorizeBloc(std::shared_ptr<OAuthRepository> repository, QObject* parent = nullptr);

    // The redirect URI with "error=access_denied" and, when given, the state appended after the
    // URI's own query parameters.
    static QString accessDeniedUri(const QString& redirectUri, const std::optional<QString>& state);

private:
    QCoro::Task<> onLoad(const LoadGrantInfo& event);
    QCoro::Task<> onApprove(const ApprovePressed& event);
    QCoro::Task<> onCancel(const CancelPressed& event);
    void emitSuccess(const QString& redirectUri);

    std::shared_ptr<OAuthRepository> repository_;
    std::optional<OAuthAuthorizeParams> lastParams_;
    std::optional<GrantInfo> lastInfo_;
};

}  // namespace zorva
