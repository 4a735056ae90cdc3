/*
 * Turns the server's grant answer into GrantInfo and back into JSON. Reading goes through a
 * JsonReader named after the type, and GrantInfo hands each element of its scope list to
 * ScopeDescriptor, in list order. Writing mirrors this with the same keys in a fixed order.
 */
#include "app/features/oauth/domain/grant_info.h"

#include "app/core/utils/json_reader.h"
#include "app/core/utils/ordered_json.h"

#include <QJsonArray>

namespace zorva {

ScopeDescriptor ScopeDescriptor::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("ScopeDescriptor"));
    return ScopeDescriptor{r.requiredString(QStringLiteral("key")), r.requiredString(QStringLiteral("label")),
                           r.requiredString(QStringLiteral("description"))};
}

OrderedJson ScopeDescriptor::toJson() const
{
    return OrderedJson::object()
        .set(QStringLiteral("key"), key)
        .set(QStringLiteral("label"), label)
        .set(QStringLiteral("description"), description);
}

GrantInfo GrantInfo::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("GrantInfo"));
    GrantInfo info;
    info.clientName = r.requiredString(QStringLiteral("client_name"));
    info.clientLogo = r.optionalString(QStringLiteral("client_logo"));
    // One malformed scope throws out of the loop, so the whole grant fails rather than arriving
    // with a shorter list.
    for (const QJsonValue& scope : r.requiredArray(QStringLiteral("scopes")))
        info.scopes.append(ScopeDescriptor::fromJson(scope));
    info.remembered = r.requiredBool(QStringLiteral("remembered"));
    return info;
}

OrderedJson GrantInfo::toJson() const
{
    OrderedJson scopeList = OrderedJson::array();
    for (const ScopeDescriptor& scope : scopes)
        scopeList.append(scope.toJson());
    OrderedJson out = OrderedJson::object();
    out.set(QStringLiteral("client_name"), clientName);
    // The key is written without a logo too, holding a default-constructed value, so the member
    // count does not vary.
    out.set(QStringLiteral("client_logo"), clientLogo ? OrderedJson(*clientLogo) : OrderedJson());
    out.set(QStringLiteral("scopes"), std::move(scopeList));
    out.set(QStringLiteral("remembered"), remembered);
    return out;
}

}  // namespace zorva
