/*
 * Describes one hit of the user search as a value that can be read from JSON, written back,
 * compared field by field and hashed.
 */
#pragma once

#include "app/core/utils/ordered_json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zorva {

// One result of the user search.
struct UserSearchEntity {
    QString id;
    std::optional<QString> username;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    QString email;
    std::optional<QString> avatarUrl;

    bool operator==(const UserSearchEntity&) const = default;

    static UserSearchEntity fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;
};

// Must agree with operator==: equal values need equal hashes.
size_t qHash(const UserSearchEntity& value, size_t seed = 0);

}  // namespace zorva
