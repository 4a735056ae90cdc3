#pragma once

#include "app/core/utils/instant.h"
#include "app/core/utils/ordered_json.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstddef>
#include <optional>

namespace zorva {

// The answer of GET "/voice/group-calls/active" as the server writes it. Every `fromJson` is
// strict: a required key missing, null or of another type, an optional key of another type, a
// status outside its list (case matters) or a time that does not parse throws JsonDecodeError.
// Keys not listed are ignored. `toJson` writes every key, absent values as null.

enum class GroupCallStatusDto { Lobby, Active, Ended };
enum class GroupCallInviteStatusDto { Calling, Joined, Declined, Timeout, Left };

struct ProfileSummaryDto {
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> avatarUrl;

    bool operator==(const ProfileSummaryDto&) const = default;
    static ProfileSummaryDto fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;
};

struct UserSummaryDto {
    QString id;
    std::optional<ProfileSummaryDto> profile;

    bool operator==(const UserSummaryDto&) const = default;
    static UserSummaryDto fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;
};

struct GroupCallInviteDto {
    QString id;
    QString groupCallId;
    QString userId;
    GroupCallInviteStatusDto status = GroupCallInviteStatusDto::Calling;
    Instant invitedAt;
    std::optional<Instant> respondedAt;
    std::optional<Instant> joinedAt;
    std::optional<Instant> leftAt;
    std::optional<UserSummaryDto> user;

    bool operator==(const GroupCallInviteDto&) const = default;
    static GroupCallInviteDto fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;
};

struct GroupCallDto {
    QString id;
    QString livekitRoomName;
    QString hostUserId;
    GroupCallStatusDto status = GroupCallStatusDto::Active;
    Instant startedAt;
    std::optional<Instant> endedAt;
    std::optional<QString> endedReason;
    std::optional<UserSummaryDto> host;
    QList<GroupCallInviteDto> invites;

    bool operator==(const GroupCallDto&) const = default;
    static GroupCallDto fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;
};

struct ActiveGroupCallsResponseDto {
    QList<GroupCallDto> calls;

    bool operator==(const ActiveGroupCallsResponseDto&) const = default;
    static ActiveGroupCallsResponseDto fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;
};

QString toString(GroupCallStatusDto status);
QString toString(GroupCallInviteStatusDto status);

size_t qHash(const GroupCallDto& call, size_t seed = 0) noexcept;
size_t qHash(const GroupCallInviteDto& invite, size_t seed = 0) noexcept;

}  // namespace zorva
