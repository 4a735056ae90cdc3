#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zorva {

// "outbound_listen": the assistant asks the client to listen in on an outbound call it placed;
// `payload` carries the fields the listening screen reads.
struct OutboundListen {
    std::optional<QString> roomName;
    std::optional<QString> conversationId;
    QJsonObject payload;

    bool operator==(const OutboundListen&) const = default;
    // Throws JsonDecodeError when a field it reads is of another type.
    static OutboundListen fromJson(const QJsonObject& json);
};

}  // namespace zorva
