#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zorva {

// The signed-in user's own profile as the profile state holder keeps it.
struct UserEntity {
    struct AvailableBots {
        bool informer = false;
        bool operator==(const AvailableBots&) const = default;
    };

    QString id;
    std::optional<QString> email;
    std::optional<QString> username;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> avatarUrl;
    // All false when the profile carries no "availableBots".
    AvailableBots availableBots;

    bool operator==(const UserEntity&) const = default;

    // Lenient: a missing or mistyped field stays empty.
    static UserEntity fromJson(const QJsonObject& json);
};

}  // namespace zorva
