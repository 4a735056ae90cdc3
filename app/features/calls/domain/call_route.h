#pragma once

#include <QString>

#include <optional>

namespace zorva {

class Location;

// The query of the call route "/dashboard/voice": which room to join or create and who is on the
// other side. Every value travels URI-component encoded.
struct CallRouteParams {
    std::optional<QString> room;
    std::optional<QString> convId;
    bool incoming = false;  // "incoming=1": an answered invitation
    bool outgoing = false;  // "outgoing=1": a call the user starts
    std::optional<QString> callee;
    std::optional<QString> calleeAvatar;
    std::optional<QString> calleeId;
    // The room's shared end-to-end key: a secret, never logged or shown.
    std::optional<QString> e2ee;
    std::optional<QString> publicCode;

    bool operator==(const CallRouteParams&) const = default;

    static CallRouteParams fromLocation(const Location& location);
};

// "/dashboard/voice?" and the present parameters in the fixed order room, convId, incoming,
// outgoing, e2ee, callee, calleeAvatar, calleeId, publicCode, each value escaped.
QString callRouteLocation(const CallRouteParams& params);

}  // namespace zorva
