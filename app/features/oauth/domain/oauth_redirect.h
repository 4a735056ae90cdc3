#pragma once

#include <QString>
#include <QUrl>

namespace zorva {

// Where the answer to a consent request may go. The answer carries the authorization code, so only
// destinations that keep it between the user, the service and the asking application pass: a web
// address over TLS, an application listening on this computer's loopback interface, and this
// program's own links. Anything else (plain http to another host, file shares, local files, other
// programs' schemes) could hand the code, or the user's network credentials, to a stranger.
class OAuthRedirect {
public:
    enum class Kind {
        Refused,
        Secure,    // https with a host
        Loopback,  // http to 127.0.0.1, [::1] or localhost: readable by anything on this computer
        OwnLink,   // this program's own scheme
    };

    static Kind classify(const QUrl& url);
    static Kind classify(const QString& uri) { return classify(QUrl(uri)); }
    static bool isAllowed(const QString& uri) { return classify(uri) != Kind::Refused; }

    // What the consent view names as the destination: the host in its ASCII form (punycode, so a
    // Cyrillic "аpple.com" shows as "xn--pple-43d.com"), or for this program's own links the scheme
    // and host; empty for a refused one.
    static QString shownDestination(const QString& uri);
};

}  // namespace zorva
