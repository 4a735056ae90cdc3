#pragma once

#include <QHashFunctions>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace zorva {

class OrderedJson;

// A user's role in an organisation; on the wire "OWNER", "ADMIN", "OPERATOR", "VIEWER".
enum class TenantRole { Owner, Admin, Operator, Viewer };

// The business verification state of an organisation; on the wire "UNVERIFIED", "PENDING",
// "VERIFIED", "REJECTED".
enum class KybStatus { None, Pending, Verified, Rejected };

QString tenantRoleWire(TenantRole role);
QString kybStatusWire(KybStatus status);
// "TenantRole.admin", "KybStatus.none".
QString tenantRoleText(TenantRole role);
QString kybStatusText(KybStatus status);

// One membership of an organisation, in the app's flattened form.
struct TenantMemberEntity {
    QString id;  // the membership record's id
    QString email;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    TenantRole role = TenantRole::Viewer;
    std::optional<QString> userId;  // the member's user account

    bool operator==(const TenantMemberEntity&) const = default;

    // Strict: a missing "id", "email" or "role", a role outside the enumeration or a text field of
    // another JSON type fails with JsonDecodeError.
    static TenantMemberEntity fromJson(const QJsonValue& json);
    // Every key, absent values as null.
    OrderedJson toJson() const;
    QString toString() const;
};

// An organisation in the app's form (after the repository renamed the server's keys).
struct TenantEntity {
    QString id;
    QString name;
    std::optional<QString> description;
    std::optional<QString> logoUrl;
    std::optional<QString> website;
    std::optional<QString> email;    // contact e-mail
    std::optional<QString> phone;    // contact telephone
    std::optional<QString> address;  // legal address
    KybStatus kybStatus = KybStatus::None;
    std::optional<TenantRole> myRole;  // the signed-in user's role
    QList<TenantMemberEntity> members;

    bool operator==(const TenantEntity&) const = default;

    // Strict as the member's; "members" present but not an array of objects fails too.
    static TenantEntity fromJson(const QJsonValue& json);
    OrderedJson toJson() const;
    QString toString() const;
};

// What an invitation into an organisation offers, as the server states it before it is accepted.
struct TenantInvitationEntity {
    QString tenantId;
    QString tenantName;
    TenantRole role = TenantRole::Viewer;
    // Who sent it: their name as first and last name (none when the server knows none) and address.
    std::optional<QString> inviterName;
    std::optional<QString> inviterEmail;

    bool operator==(const TenantInvitationEntity&) const = default;

    // Strict: "tenantId", "tenantName" and a known "role" are required; "inviter" is an object
    // ({"email", "firstName", "lastName"}) or null. Fails with JsonDecodeError.
    static TenantInvitationEntity fromJson(const QJsonValue& json);
};

size_t qHash(const TenantMemberEntity& member, size_t seed = 0);
size_t qHash(const TenantEntity& tenant, size_t seed = 0);

}  // namespace zorva
