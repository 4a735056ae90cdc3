#include "app/features/profile/domain/user_entity.h"

namespace zorva {

namespace {
std::optional<QString> text(const QJsonObject& json, const char* key)
{
    const QJsonValue v = json.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}
}  // namespace

UserEntity UserEntity::fromJson(const QJsonObject& json)
{
    UserEntity user;
    user.id = json.value(QStringLiteral("id")).toString();
    user.email = text(json, "email");
    user.username = text(json, "username");
    user.firstName = text(json, "firstName");
    user.lastName = text(json, "lastName");
    user.avatarUrl = text(json, "avatarUrl");
    const QJsonObject bots = json.value(QStringLiteral("availableBots")).toObject();
    user.availableBots.informer = bots.value(QStringLiteral("informer")).toBool(false);
    return user;
}

}  // namespace zorva
