/*
 * Turns the server's profile object into a UserEntity and back into ordered JSON. Reading goes
 * through JsonReader, which checks types and fills in defaults; writing lists the keys one after
 * another, and that sequence is the order of the output. Both directions share one table of
 * verification texts. A new field needs a line in fromJson and one in toJson, otherwise it is lost
 * when a record is written and read back.
 */
#include "app/features/profile/domain/user_entity.h"

#include "app/core/utils/json_reader.h"

namespace zorva {

namespace {
// Used for reading and writing alike, so a status added to the enum needs its wire text here to
// work in either direction.
constexpr EnumNames<KycStatus> kKycNames = {{KycStatus::unverified, "UNVERIFIED"},
                                            {KycStatus::pending, "PENDING"},
                                            {KycStatus::verified, "VERIFIED"},
                                            {KycStatus::rejected, "REJECTED"}};

// A missing or null flag takes its default: {"informer": true, "analyst": null} gives true for all
// three. The defaults repeat the struct's initialisers and must stay equal to them, or an empty
// object would decode differently from an absent one.
UserEntity::AvailableBots botsFromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("AvailableBots"));
    UserEntity::AvailableBots bots;
    bots.analyst = r.boolean(QStringLiteral("analyst"), true);
    bots.outbound = r.boolean(QStringLiteral("outbound"), true);
    bots.informer = r.boolean(QStringLiteral("informer"), false);
    return bots;
}
}  // namespace

QString kycStatusName(KycStatus status) { return enumName(status, kKycNames); }

// Fills a local record and returns it at the end, so an exception halfway leaves the caller
// without a partly decoded user.
UserEntity UserEntity::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("UserEntity"));
    UserEntity user;
    user.id = r.requiredString(QStringLiteral("id"));
    user.email = r.requiredString(QStringLiteral("email"));
    user.phone = r.optionalString(QStringLiteral("phone"));
    user.firstName = r.optionalString(QStringLiteral("firstName"));
    user.lastName = r.optionalString(QStringLiteral("lastName"));
    user.middleName = r.optionalString(QStringLiteral("middleName"));
    user.country = r.optionalString(QStringLiteral("country"));
    user.avatarUrl = r.optionalString(QStringLiteral("avatarUrl"));
    user.postalCode = r.optionalString(QStringLiteral("postalCode"));
    user.dateOfBirth = r.optionalString(QStringLiteral("dateOfBirth"));
    // Only an absent or null value becomes unverified; an unknown text throws.
    user.kycStatus = r.enumeration(QStringLiteral("kycStatus"), kKycNames, KycStatus::unverified);
    user.emailVerified = r.boolean(QStringLiteral("emailVerified"), false);
    user.fcmToken = r.optionalString(QStringLiteral("fcmToken"));
    user.username = r.optionalString(QStringLiteral("username"));
    user.status = r.optionalString(QStringLiteral("status"));
    user.aiTwinEnabled = r.boolean(QStringLiteral("aiTwinEnabled"), false);
    // A fraction is dropped, so 12.9 gives 12; the range is not checked here.
    user.aiTwinTimeoutSeconds = r.integer(QStringLiteral("aiTwinTimeoutSeconds"), 30);
    user.aiTwinPrompt = r.optionalString(QStringLiteral("aiTwinPrompt"));
    user.aiTwinVoiceId = r.optionalString(QStringLiteral("aiTwinVoiceId"));
    // Read as plain text and not as an enumeration, so that a value this app does not know is
    // kept.
    user.lastSeenPrivacy = r.string(QStringLiteral("lastSeenPrivacy"), QStringLiteral("EVERYONE"));
    // Without the object, or with null, the struct's initialisers stay in force.
    if (const auto bots = r.optionalObject(QStringLiteral("availableBots")))
        user.availableBots = botsFromJson(*bots);
    return user;
}

// Writes every key even when its value is absent, in which case it is null. The order of the set()
// calls is the order in the text, which the domain test compares byte for byte.
OrderedJson UserEntity::toJson() const
{
    OrderedJson bots = OrderedJson::object();
    bots.set(QStringLiteral("analyst"), availableBots.analyst)
        .set(QStringLiteral("outbound"), availableBots.outbound)
        .set(QStringLiteral("informer"), availableBots.informer);
    OrderedJson o = OrderedJson::object();
    o.set(QStringLiteral("id"), id)
        .set(QStringLiteral("email"), email)
        .set(QStringLiteral("phone"), phone)
        .set(QStringLiteral("firstName"), firstName)
        .set(QStringLiteral("lastName"), lastName)
        .set(QStringLiteral("middleName"), middleName)
        .set(QStringLiteral("country"), country)
        .set(QStringLiteral("avatarUrl"), avatarUrl)
        .set(QStringLiteral("postalCode"), postalCode)
        .set(QStringLiteral("dateOfBirth"), dateOfBirth)
        .set(QStringLiteral("kycStatus"), kycStatusName(kycStatus))
        .set(QStringLiteral("emailVerified"), emailVerified)
        .set(QStringLiteral("fcmToken"), fcmToken)
        .set(QStringLiteral("username"), username)
        .set(QStringLiteral("status"), status)
        .set(QStringLiteral("aiTwinEnabled"), aiTwinEnabled)
        .set(QStringLiteral("aiTwinTimeoutSeconds"), aiTwinTimeoutSeconds)
        .set(QStringLiteral("aiTwinPrompt"), aiTwinPrompt)
        .set(QStringLiteral("aiTwinVoiceId"), aiTwinVoiceId)
        .set(QStringLiteral("lastSeenPrivacy"), lastSeenPrivacy)
        .set(QStringLiteral("availableBots"), std::move(bots));
    return o;
}

}  // namespace zorva
