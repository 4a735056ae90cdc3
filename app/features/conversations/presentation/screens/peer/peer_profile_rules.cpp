/*
 * Turns the raw JSON of a contact check and of a profile into plain values, and builds the texts
 * made from them. A check becomes a Relation, which is then reduced to one action area; a profile
 * becomes Names, whose user name feeds the link, share and copy texts. The functions keep no
 * state, so they can be called in any order.
 */
#include "app/features/conversations/presentation/screens/peer/peer_profile_rules.h"

#include "app/core/utils/bidi_text.h"
#include "app/core/utils/url_escape.h"

#include <QJsonValue>

namespace zorva::peer_profile {

namespace {

// A missing key, a value that is no string and "" all give nullopt, so callers test for one kind
// of absence.
std::optional<QString> nonEmptyText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// Unlike nonEmptyText, keeps "" as a present value.
std::optional<QString> text(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

}  // namespace

Relation Relation::fromCheck(const QJsonObject& check)
{
    Relation r;
    r.isContact = check.value(QStringLiteral("isContact")).toBool(false);
    const std::optional<QString> pending = text(check, "pendingRequest");
    // An empty optional compares unequal to both words, so a missing value needs no test of its
    // own.
    if (pending == QLatin1String("sent") || pending == QLatin1String("received"))
        r.pendingRequest = pending;
    r.requestId = text(check, "requestId");
    r.isBlocked = check.value(QStringLiteral("isBlocked")).toBool(false);
    r.iBlockedThem = check.value(QStringLiteral("iBlockedThem")).toBool(false);
    return r;
}

ActionArea actionAreaFor(const Relation& relation, bool actionLoading)
{
    if (actionLoading)
        return ActionArea::Busy;
    // Both blocks come before the contact test: a contact who is blocked must not get the
    // contact's actions.
    if (relation.iBlockedThem)
        return ActionArea::IBlockedThem;
    if (relation.isBlocked)
        return ActionArea::BlockedByThem;
    if (relation.isContact)
        return ActionArea::Contact;
    if (relation.pendingRequest == QLatin1String("sent"))
        return ActionArea::RequestSent;
    if (relation.pendingRequest == QLatin1String("received"))
        return ActionArea::RequestReceived;
    return ActionArea::Stranger;
}

Names namesOf(const std::optional<QJsonObject>& profile, const QString& routeUserId)
{
    const QJsonObject p = profile.value_or(QJsonObject());
    QStringList parts;
    // The order of the keys is the order of the name. With "" and "Lee" only "Lee" is added, so
    // the join leaves no leading space.
    for (const char* key : {"firstName", "lastName"})
        if (const auto part = nonEmptyText(p, key))
            parts.append(*part);
    Names names;
    names.displayName = parts.join(QLatin1Char(' '));
    names.username = nonEmptyText(p, "username");
    names.avatarUrl = nonEmptyText(p, "avatarUrl");
    names.initial = nameInitial(names.displayName);
    names.colorSeed =
        !names.displayName.isEmpty() ? names.displayName : (names.username ? *names.username : routeUserId);
    return names;
}

QString title(const std::optional<QString>& alias, const QString& displayName, const QString& fallback)
{
    // Only an absent alias falls through; an empty one would be returned as it is.
    if (alias)
        return *alias;
    return displayName.isEmpty() ? fallback : displayName;
}

QString profileLink(const QString& siteAddress, const QString& username)
{
    QString site = siteAddress;
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return site + QStringLiteral("/u/") + escapePathSegment(username);
}

QString shareText(const QString& contactLine, const std::optional<QString>& username, const QString& siteAddress)
{
    if (!username)
        return contactLine;
    return contactLine + QStringLiteral(" (@") + *username + QStringLiteral(")\n")
        + profileLink(siteAddress, *username);
}

QString copiedText(const QString& displayName, const std::optional<QString>& username, const QString& siteAddress)
{
    return username ? profileLink(siteAddress, *username) : displayName;
}

}  // namespace zorva::peer_profile
