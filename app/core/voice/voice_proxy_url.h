#pragma once

#include <QString>
#include <QUrl>

namespace zorva {

// The voice proxy's socket address for one session:
//   <ws|wss>://<host>[:<port>]/voice/realtime-proxy?token=<t>[&billingSessionId=<id>]
// The scheme and port come from `base` (https -> wss, http -> ws, the port kept), so a default
// build reaches the local dev server while a production setting gives exactly "wss://" + host.
// A path, query or fragment of `base` is dropped. The access token rides in the query, so a plain
// "ws" address is allowed only toward a loopback host; any other plain address, a scheme other than
// http(s)/ws(s) or a base without a host answers an invalid URL with `error`. Both values are
// percent-encoded as query values.
QUrl voiceProxyUrl(const QUrl& base, const QString& accessToken, const QString& billingSessionId,
                   QString* error = nullptr);

// `text` with the query string of every address in it removed, and any "token=" value blanked,
// so an error shown or logged never carries the access token.
QString stripQueryStrings(const QString& text);

}  // namespace zorva
