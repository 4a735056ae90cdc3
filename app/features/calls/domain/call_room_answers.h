#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace zorva {

// The identity server's answer to every room-token request: the media server's access token (a
// secret, never logged) and the room's name when the server names it.
struct RoomTokenAnswer {
    QString token;
    std::optional<QString> roomName;

    bool operator==(const RoomTokenAnswer&) const = default;
    // Throws JsonDecodeError without a text "token".
    static RoomTokenAnswer fromJson(const QJsonValue& json);
};

// What anyone may read about a public room before joining it; every field may be missing.
struct PublicRoomInfo {
    std::optional<QString> creatorName;
    std::optional<QString> creatorAvatar;
    std::optional<QString> title;
    bool requiresPassword = false;

    bool operator==(const PublicRoomInfo&) const = default;
    static PublicRoomInfo fromJson(const QJsonValue& json);
};

}  // namespace zorva
