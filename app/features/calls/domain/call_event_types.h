#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zorva {

// The calls' inbound realtime events as values. Each `fromJson` throws JsonDecodeError when a
// field it needs is missing or of another type.

// "call_invite": someone calls; `payload` is the invite as the server sent it (the incoming-call
// sheet and the call screen read it whole).
struct IncomingCall {
    QString roomName;
    std::optional<QString> conversationId;
    std::optional<QString> fromUserId;
    std::optional<QString> fromUserName;
    std::optional<QString> fromUserAvatar;
    std::optional<QString> e2eeKey;
    QJsonObject payload;

    bool operator==(const IncomingCall&) const = default;
    static IncomingCall fromJson(const QJsonObject& json);
};

// "call_ended" and "call_answered": the room they concern; empty when the server names none.
struct CallRoomEvent {
    QString roomName;

    bool operator==(const CallRoomEvent&) const = default;
    static CallRoomEvent fromJson(const QJsonObject& json);
};

// "call_ai_twin_offer", "call_ai_twin_joined", "call_ai_twin_left".
struct AiTwinEvent {
    std::optional<QString> roomName;
    QJsonObject payload;

    bool operator==(const AiTwinEvent&) const = default;
    static AiTwinEvent fromJson(const QJsonObject& json);
};

// "group_call_started": a group's call room opened.
struct GroupCallRoomStarted {
    QString conversationId;
    QString roomName;

    bool operator==(const GroupCallRoomStarted&) const = default;
    static GroupCallRoomStarted fromJson(const QJsonObject& json);
};

// "group_call_ended" without a call id: the group's call room closed.
struct GroupCallRoomEnded {
    QString conversationId;

    bool operator==(const GroupCallRoomEnded&) const = default;
    static GroupCallRoomEnded fromJson(const QJsonObject& json);
};

// The events of one group call in progress ("group_call_ended" with its id, "group_call_status",
// "group_call_kicked", "group_call_mute_request", "group_call_host_changed"); `payload` carries the
// fields the call screen reads.
struct GroupCallUpdate {
    std::optional<QString> groupCallId;
    std::optional<QString> conversationId;
    QJsonObject payload;

    bool operator==(const GroupCallUpdate&) const = default;
    static GroupCallUpdate fromJson(const QJsonObject& json);
};

}  // namespace zorva
