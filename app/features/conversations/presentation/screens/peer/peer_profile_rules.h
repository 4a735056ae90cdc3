#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zorva {

namespace peer_profile {

// The relation the contact check answers, with the defaults of a missing key.
struct Relation {
    bool isContact = false;
    // "sent" or "received"; any other value counts as none.
    std::optional<QString> pendingRequest;
    std::optional<QString> requestId;
    bool isBlocked = false;     // they blocked the user
    bool iBlockedThem = false;  // the user blocked them
    bool operator==(const Relation&) const = default;

    static Relation fromCheck(const QJsonObject& check);
};

// What the action area shows: the first that holds, in this order.
enum class ActionArea { Busy, IBlockedThem, BlockedByThem, Contact, RequestSent, RequestReceived, Stranger };
ActionArea actionAreaFor(const Relation& relation, bool actionLoading);

// The names of a profile answer (an absent profile counts as all fields missing).
struct Names {
    QString displayName;               // first and last name, empty parts dropped, joined by one space
    QString initial;                   // the display name's first character upper-cased, "?" without one
    QString colorSeed;                 // the display name, else the user name, else the route's id
    std::optional<QString> username;   // a non-empty "username"
    std::optional<QString> avatarUrl;  // a non-empty "avatarUrl"
};
Names namesOf(const std::optional<QJsonObject>& profile, const QString& routeUserId);

// The app bar's title: the alias, else the display name, else `fallback`.
QString title(const std::optional<QString>& alias, const QString& displayName, const QString& fallback);

// What of the messenger's state makes an open profile load again: how many requests each way and
// conversations there are, and to whom a request just went.
struct ReloadKey {
    qsizetype incoming = 0;
    qsizetype conversations = 0;
    qsizetype sent = 0;
    std::optional<QString> contactRequestSent;
    bool operator==(const ReloadKey&) const = default;
};

// "https://site/u/name": the site's address without a trailing "/" and the user name escaped.
QString profileLink(const QString& siteAddress, const QString& username);
// The shared text: `contactLine` (the localized "Contact in Zorva ID: " + display name), then with a
// user name " (@name)", a line break and the profile link.
QString shareText(const QString& contactLine, const std::optional<QString>& username, const QString& siteAddress);
// What "Copy link" copies: the profile link with a user name, else the display name.
QString copiedText(const QString& displayName, const std::optional<QString>& username, const QString& siteAddress);

}  // namespace peer_profile

}  // namespace zorva
