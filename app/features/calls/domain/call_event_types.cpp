/*
 * Builds the typed call events from their JSON, each through a JsonReader that is given the type's
 * name. Fields without which an event is useless are read as required and throw when missing,
 * while the others stay empty; three of the types also keep the whole JSON for the screens.
 */
#include "app/features/calls/domain/call_event_types.h"

#include "app/core/utils/json_reader.h"

namespace zorva {

IncomingCall IncomingCall::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("IncomingCall"));
    // The values are matched to the struct's fields by position. Five neighbours share one type,
    // so a swapped pair would still compile.
    return {r.requiredString(QStringLiteral("roomName")),
            r.optionalString(QStringLiteral("conversationId")),
            r.optionalString(QStringLiteral("fromUserId")),
            r.optionalString(QStringLiteral("fromUserName")),
            r.optionalString(QStringLiteral("fromUserAvatar")),
            r.optionalString(QStringLiteral("e2eeKey")),
            json};
}

CallRoomEvent CallRoomEvent::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("CallRoomEvent"));
    // A missing room name becomes the empty text here, not an error.
    return {r.string(QStringLiteral("roomName"))};
}

AiTwinEvent AiTwinEvent::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("AiTwinEvent"));
    return {r.optionalString(QStringLiteral("roomName")), json};
}

GroupCallRoomStarted GroupCallRoomStarted::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("GroupCallRoomStarted"));
    return {r.requiredString(QStringLiteral("conversationId")), r.requiredString(QStringLiteral("roomName"))};
}

GroupCallRoomEnded GroupCallRoomEnded::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("GroupCallRoomEnded"));
    return {r.requiredString(QStringLiteral("conversationId"))};
}

GroupCallUpdate GroupCallUpdate::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("GroupCallUpdate"));
    // Neither id is required, so an update that names just one of them, or none, still gets
    // through with its payload.
    return {r.optionalString(QStringLiteral("groupCallId")), r.optionalString(QStringLiteral("conversationId")), json};
}

}  // namespace zorva
