/*
 * Converts organisations and members to and from JSON, decodes invitations, and gives the first
 * two text and hash forms. The same two name tables serve reading and writing, so a role that
 * decodes also encodes to the same wire text. An organisation decodes, encodes, prints and hashes
 * its members through the member's own functions. Input is expected in the flattened key names,
 * except for invitations, which keep the nested "inviter".
 */
#include "app/features/organizations/domain/tenant_entity.h"

#include "app/core/utils/json_reader.h"
#include "app/core/utils/ordered_json.h"

#include <QStringList>

namespace zorva {

namespace {

constexpr EnumNames<TenantRole> kRoles = {{TenantRole::Owner, "OWNER"},
                                          {TenantRole::Admin, "ADMIN"},
                                          {TenantRole::Operator, "OPERATOR"},
                                          {TenantRole::Viewer, "VIEWER"}};
// KybStatus::None is "UNVERIFIED" on the wire but "none" in kybStatusText, so the two texts cannot
// stand in for each other.
constexpr EnumNames<KybStatus> kKyb = {{KybStatus::None, "UNVERIFIED"},
                                       {KybStatus::Pending, "PENDING"},
                                       {KybStatus::Verified, "VERIFIED"},
                                       {KybStatus::Rejected, "REJECTED"}};

// Serves the toString methods: an absent value prints as null, the same as the string "null"
// would.
QString text(const std::optional<QString>& value) { return value ? *value : QStringLiteral("null"); }

}  // namespace

QString tenantRoleWire(TenantRole role) { return enumName(role, kRoles); }
QString kybStatusWire(KybStatus status) { return enumName(status, kKyb); }

QString tenantRoleText(TenantRole role)
{
    // Indexed by the enum's number, so the order must follow the declaration: Operator is 2 and
    // gives "TenantRole.operator". A new role needs an entry here, or the read runs past the
    // array.
    static const char* const names[] = {"owner", "admin", "operator", "viewer"};
    return QStringLiteral("TenantRole.") + QLatin1String(names[int(role)]);
}

QString kybStatusText(KybStatus status)
{
    // The same rule as for the roles: Rejected is 3 and picks "rejected".
    static const char* const names[] = {"none", "pending", "verified", "rejected"};
    return QStringLiteral("KybStatus.") + QLatin1String(names[int(status)]);
}

TenantMemberEntity TenantMemberEntity::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("TenantMemberEntity"));
    TenantMemberEntity member;
    member.id = r.requiredString(QStringLiteral("id"));
    member.email = r.requiredString(QStringLiteral("email"));
    member.firstName = r.optionalString(QStringLiteral("firstName"));
    member.lastName = r.optionalString(QStringLiteral("lastName"));
    member.role = r.requiredEnum<TenantRole>(QStringLiteral("role"), kRoles);
    member.userId = r.optionalString(QStringLiteral("userId"));
    return member;
}

OrderedJson TenantMemberEntity::toJson() const
{
    return OrderedJson::object()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("email"), email)
        .set(QStringLiteral("firstName"), firstName)
        .set(QStringLiteral("lastName"), lastName)
        .set(QStringLiteral("role"), tenantRoleWire(role))
        .set(QStringLiteral("userId"), userId);
}

QString TenantMemberEntity::toString() const
{
    // One arg call fills all six markers in a single pass, so a "%2" inside a name is printed as
    // it stands.
    return QStringLiteral("TenantMemberEntity(id: %1, email: %2, firstName: %3, lastName: %4, role: %5, userId: %6)")
        .arg(id, email, text(firstName), text(lastName), tenantRoleText(role), text(userId));
}

TenantInvitationEntity TenantInvitationEntity::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("TenantInvitationEntity"));
    TenantInvitationEntity invitation;
    invitation.tenantId = r.requiredString(QStringLiteral("tenantId"));
    invitation.tenantName = r.requiredString(QStringLiteral("tenantName"));
    invitation.role = r.requiredEnum<TenantRole>(QStringLiteral("role"), kRoles);
    if (const std::optional<QJsonObject> inviter = r.optionalObject(QStringLiteral("inviter"))) {
        const JsonReader person(*inviter, QStringLiteral("TenantInvitationEntity.inviter"));
        // Each part is trimmed and blank ones are left out, so " Ann " with no last name gives
        // "Ann", without a trailing space. With no usable part inviterName stays unset.
        QStringList parts;
        for (const QString& key : {QStringLiteral("firstName"), QStringLiteral("lastName")})
            if (const QString part = person.optionalString(key).value_or(QString()).trimmed(); !part.isEmpty())
                parts << part;
        if (!parts.isEmpty())
            invitation.inviterName = parts.join(QLatin1Char(' '));
        invitation.inviterEmail = person.optionalString(QStringLiteral("email"));
    }
    return invitation;
}

TenantEntity TenantEntity::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("TenantEntity"));
    TenantEntity tenant;
    tenant.id = r.requiredString(QStringLiteral("id"));
    tenant.name = r.requiredString(QStringLiteral("name"));
    tenant.description = r.optionalString(QStringLiteral("description"));
    tenant.logoUrl = r.optionalString(QStringLiteral("logoUrl"));
    tenant.website = r.optionalString(QStringLiteral("website"));
    tenant.email = r.optionalString(QStringLiteral("email"));
    tenant.phone = r.optionalString(QStringLiteral("phone"));
    tenant.address = r.optionalString(QStringLiteral("address"));
    // The status has no absent state, so None is the fallback passed to the reader, whereas the
    // role below may stay unset.
    tenant.kybStatus = r.enumeration<KybStatus>(QStringLiteral("kybStatus"), kKyb, KybStatus::None);
    tenant.myRole = r.optionalEnum<TenantRole>(QStringLiteral("myRole"), kRoles);
    // The reader returns a std::vector, which is then copied into the QList field; one bad member
    // fails the whole organisation.
    const std::vector<TenantMemberEntity> members =
        r.list<TenantMemberEntity>(QStringLiteral("members"), &TenantMemberEntity::fromJson);
    tenant.members = QList<TenantMemberEntity>(members.begin(), members.end());
    return tenant;
}

OrderedJson TenantEntity::toJson() const
{
    OrderedJson members = OrderedJson::array();
    // The local array hides the field of the same name, hence the explicit this.
    for (const TenantMemberEntity& member : this->members)
        members.append(member.toJson());
    // An unset role is passed on as an unset optional, so it is written in the same way as the
    // other absent fields.
    std::optional<QString> role;
    if (myRole)
        role = tenantRoleWire(*myRole);
    return OrderedJson::object()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("description"), description)
        .set(QStringLiteral("logoUrl"), logoUrl)
        .set(QStringLiteral("website"), website)
        .set(QStringLiteral("email"), email)
        .set(QStringLiteral("phone"), phone)
        .set(QStringLiteral("address"), address)
        .set(QStringLiteral("kybStatus"), kybStatusWire(kybStatus))
        .set(QStringLiteral("myRole"), role)
        .set(QStringLiteral("members"), std::move(members));
}

QString TenantEntity::toString() const
{
    QStringList memberTexts;
    for (const TenantMemberEntity& member : members)
        memberTexts << member.toString();
    return QStringLiteral("TenantEntity(id: %1, name: %2, description: %3, logoUrl: %4, website: %5, email: %6, "
                          "phone: %7, address: %8, kybStatus: %9, myRole: %10, members: [%11])")
        .arg(id, name, text(description), text(logoUrl), text(website), text(email), text(phone), text(address),
             kybStatusText(kybStatus))
        .arg(myRole ? tenantRoleText(*myRole) : QStringLiteral("null"), memberTexts.join(QStringLiteral(", ")));
}

size_t qHash(const TenantMemberEntity& m, size_t seed)
{
    // An absent name hashes like an empty one although the two compare unequal. That costs only a
    // collision; equal members still get equal hashes, which is what hashed containers need.
    return qHashMulti(seed, m.id, m.email, m.firstName.value_or(QString()), m.lastName.value_or(QString()), int(m.role),
                      m.userId.value_or(QString()));
}

size_t qHash(const TenantEntity& t, size_t seed)
{
    // The shift by one keeps an unset role apart from Owner: unset gives 0, Owner 1, Viewer 4.
    size_t h = qHashMulti(seed, t.id, t.name, t.description.value_or(QString()), t.logoUrl.value_or(QString()),
                          t.website.value_or(QString()), t.email.value_or(QString()), t.phone.value_or(QString()),
                          t.address.value_or(QString()), int(t.kybStatus), t.myRole ? int(*t.myRole) + 1 : 0);
    // Each member's hash seeds the next, so the result depends on member order, as the list
    // comparison in operator== does.
    for (const TenantMemberEntity& member : t.members)
        h = qHash(member, h);
    return h;
}

}  // namespace zorva
