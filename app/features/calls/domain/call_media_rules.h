#pragma once

#include <QString>
#include <QStringList>

namespace zorva {

// The media server's WebSocket URL of a media base URL: its first "https://" becomes "wss://"
// (and a plain "http://" of a local server "ws://"), followed by "/livekit/".
QString callMediaUrl(const QString& mediaBaseUrl);

// Calls are forced through TURN relays while the app runs on a fallback endpoint: at least two
// candidate base URLs and the media base URL is not the first of them.
bool callRelayOnly(const QStringList& candidates, const QString& mediaBaseUrl);

}  // namespace zorva
