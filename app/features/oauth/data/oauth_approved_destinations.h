#pragma once

#include <QCoroTask>
#include <QString>

namespace zorva {

class SecureStorage;

// Where the user let each application's answers go: the destination (scheme and ASCII host) of
// every redirect the user allowed on the consent view, per signed-in user and application, in the
// secure store under "oauth_approved_redirects_v1". A server that remembers an application is
// answered without asking only for one of these destinations; any other one (a look-alike host
// among the application's registered redirects) asks again. A store that cannot be read or written
// reads as "not approved", so the cost of a failure is one more question.
class OAuthApprovedDestinations {
public:
    static constexpr const char* kKey = "oauth_approved_redirects_v1";

    explicit OAuthApprovedDestinations(SecureStorage& store) : store_(store) {}

    // "scheme://host" with the host in its ASCII form; empty for a redirect without a host.
    static QString destinationOf(const QString& redirectUri);

    QCoro::Task<bool> isApproved(QString clientId, QString redirectUri);
    QCoro::Task<> approve(QString clientId, QString redirectUri);

private:
    SecureStorage& store_;
};

}  // namespace zorva
