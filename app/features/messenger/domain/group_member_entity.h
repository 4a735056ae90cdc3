#pragma once

#include "app/core/utils/instant.h"
#include "app/core/utils/ordered_json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zorva {

// One member of a group. `role` is "OWNER", "ADMIN" or "MEMBER" as the server sent it; any other
// text is kept and matches none of the constants.
struct GroupMemberEntity {
    static inline const QString kOwner = QStringLiteral("OWNER");
    static inline const QString kAdmin = QStringLiteral("ADMIN");
    static inline const QString kMember = QStringLiteral("MEMBER");

    QString id;
    QString userId;
    QString role;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> username;
    std::optional<QString> avatarUrl;
    std::optional<Instant> joinedAt;

    bool operator==(const GroupMemberEntity&) const = default;

    static GroupMemberEntity fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;
};

size_t qHash(const GroupMemberEntity& value, size_t seed = 0);

}  // namespace zorva
