#pragma once

#include "app/core/utils/ordered_json.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace zorva {

// Where the user stands in identity verification.
enum class KycStatus { unverified, pending, verified, rejected };

// The signed-in user's own profile, the one place the profile's JSON form is defined. Decoding is
// strict: a value of the wrong JSON type, a missing "id" or "email", or a "kycStatus" outside the
// four wire texts fails with JsonDecodeError; nothing is coerced.
struct UserEntity {
    // Which AI bots the user has; a missing or null flag takes its default.
    struct AvailableBots {
        bool analyst = true;
        bool outbound = true;
        bool informer = false;
        bool operator==(const AvailableBots&) const = default;
    };

    QString id;
    QString email;
    std::optional<QString> phone;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> middleName;
    // Two-letter country code.
    std::optional<QString> country;
    std::optional<QString> avatarUrl;
    std::optional<QString> postalCode;
    // As the server stores it; the edit screen sends YYYY-MM-DD.
    std::optional<QString> dateOfBirth;
    KycStatus kycStatus = KycStatus::unverified;
    bool emailVerified = false;
    std::optional<QString> fcmToken;
    std::optional<QString> username;
    std::optional<QString> status;
    bool aiTwinEnabled = false;
    std::int64_t aiTwinTimeoutSeconds = 30;
    std::optional<QString> aiTwinPrompt;
    std::optional<QString> aiTwinVoiceId;
    // "EVERYONE", "CONTACTS" or "NOBODY"; any other text is kept as it came.
    QString lastSeenPrivacy = QStringLiteral("EVERYONE");
    AvailableBots availableBots;

    bool operator==(const UserEntity&) const = default;

    static UserEntity fromJson(const QJsonObject& json);
    // The same 21 keys in the same order, absent values as null.
    OrderedJson toJson() const;
};

QString kycStatusName(KycStatus status);

}  // namespace zorva
