#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zorva {

// The contacts' inbound realtime events as values. Each `fromJson` throws JsonDecodeError when a
// field it needs is missing or of another type.

// "contact_request": a request to the user; `record` is the request as the lists show it.
struct ContactRequestEvent {
    QString requestId;
    QString senderId;
    QJsonObject record;

    bool operator==(const ContactRequestEvent&) const = default;
    static ContactRequestEvent fromJson(const QJsonObject& json);
};

// "contact_request_accepted": a request between the user and someone was accepted; the direct
// conversation it opened when there is one.
struct ContactAcceptedEvent {
    QString requestId;
    std::optional<QString> conversationId;
    QJsonObject record;

    bool operator==(const ContactAcceptedEvent&) const = default;
    static ContactAcceptedEvent fromJson(const QJsonObject& json);
};

}  // namespace zorva
